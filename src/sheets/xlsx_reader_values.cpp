// Cell values of XLSX workbooks: number formats, serial dates, cell references and the
// OOXML character escapes.
#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <string>

#include "sheets/xlsx_reader.h"
#include "util/utf8.h"

namespace telvane::sheets {

namespace {
constexpr int kMaxColumns = 16384;  // XFD, the last column a workbook can have
}  // namespace

// ---- detail ------------------------------------------------------------------------------

namespace detail {

// Id 22 shows a date together with a time and counts as date, which matches classify_format_code,
// where a date token outranks any time token.
FormatKind classify_builtin_format(int id) {
  if ((id >= 14 && id <= 17) || id == 22) return FormatKind::date;
  if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47)) return FormatKind::time;
  // Korean (and other East Asian) locale built-ins: dates.
  if ((id >= 27 && id <= 36) || (id >= 50 && id <= 58)) return FormatKind::date;
  return FormatKind::plain;
}

// Works in three passes: collect the lowercased tokens of the first section, blank out the AM/PM
// markers, then scan what is left for date and time letters. An empty code has no tokens and comes
// out plain.
FormatKind classify_format_code(std::string_view code) {
  // Only the first section decides (positive numbers; dates are never negative).
  std::string letters;  // the format's tokens with quoted text, escapes and brackets removed
  bool elapsed = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char ch = code[i];
    // A semicolon inside quotes does not end the section, because the quote branch below jumps
    // over the whole quoted run.
    if (ch == ';') break;
    if (ch == '"') {
      auto end = code.find('"', i + 1);
      if (end == std::string_view::npos) break;
      i = end;
    } else if (ch == '\\' || ch == '_' || ch == '*') {
      ++i;  // the next character is literal or a fill
    } else if (ch == '[') {
      auto end = code.find(']', i + 1);
      if (end == std::string_view::npos) break;
      std::string_view inside = code.substr(i + 1, end - i - 1);
      if (!inside.empty() && inside.find_first_not_of(inside.substr(0, 1)) == std::string_view::npos &&
          std::string_view("hHmMsS").find(inside[0]) != std::string_view::npos)
        elapsed = true;  // [h]:mm elapsed time
      i = end;
    } else {
      letters += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    }
  }
  // This test must come before the letter scan, since the 'g' and 'e' of "general" would otherwise
  // count as era tokens and turn plain numbers into dates.
  if (letters.find("general") != std::string::npos) return FormatKind::plain;
  // AM/PM markers carry an 'm' that is no month.
  std::string tokens;
  tokens.reserve(letters.size());
  for (std::size_t i = 0; i < letters.size();) {
    std::string_view rest = std::string_view(letters).substr(i);
    std::size_t skip = rest.substr(0, 5) == "am/pm" ? 5 : rest.substr(0, 3) == "a/p" ? 3 : 0;
    if (skip) {
      // The space keeps the tokens on both sides apart, and the neighbour search for 'm' below
      // looks straight through it.
      tokens += ' ';
      i += skip;
    } else {
      tokens += letters[i++];
    }
  }
  letters.swap(tokens);
  bool date = false, time = elapsed;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    char ch = letters[i];
    if (ch == 'y' || ch == 'd' || ch == 'g') {
      date = true;
    } else if (ch == 'e') {
      if (i + 1 < letters.size() && (letters[i + 1] == '+' || letters[i + 1] == '-')) continue;  // 0.0E+00
      date = true;                                                                               // era year
    } else if (ch == 'h' || ch == 's') {
      time = true;
    } else if (ch == 'm') {
      // Minutes when next to hours or seconds, months otherwise.
      std::size_t j = i;
      while (j < letters.size() && letters[j] == 'm') ++j;
      // Separators and zeros are passed over to reach the nearest real token. In "h:mm" the run
      // finds 'h' before it and means minutes, in "mm:ss" it finds 's' after it, and in
      // "yyyy-mm-dd" it finds '-' on both sides and means months. At i == 0 the search is left out
      // because i - 1 would wrap around and search from the end.
      auto prev = i == 0 ? std::string::npos : letters.find_last_not_of(" :.,0", i - 1);
      auto next = letters.find_first_not_of(" :.,0", j);
      bool minute = (prev != std::string::npos && letters[prev] == 'h') ||
                    (next != std::string::npos && letters[next] == 's');
      if (minute)
        time = true;
      else
        date = true;
      // Moves to the last 'm' of the run, so the loop's own increment continues after it and the
      // run is judged once.
      i = j - 1;
    }
  }
  if (date) return FormatKind::date;
  if (time) return FormatKind::time;
  return FormatKind::plain;
}

// Splits the serial into whole days and a fraction of a day, rounded to seconds. On false, out is
// left untouched.
bool serial_to_datetime(double serial, bool date1904, DateTime& out) {
  // NaN, infinities and huge values must be refused before the cast to an integer, where they
  // would be undefined. The exact upper end is the year check further down.
  if (!std::isfinite(serial) || serial < 0 || serial > 3.0e6) return false;
  double whole = std::floor(serial);
  long long days = static_cast<long long>(whole);
  long long secs = std::llround((serial - whole) * 86400.0);
  // Rounding can reach a full day: a fraction of 0.999999 gives 86400 seconds, which becomes
  // 00:00:00 of the next day instead of hour 24.
  if (secs >= 86400) {
    ++days;
    secs -= 86400;
  }
  using namespace std::chrono;
  sys_days base;
  if (date1904) {
    base = sys_days(year(1904) / January / 1);
  } else {
    // With this base, serial 61 is 1 March 1900. Serials below 60 need one more day: 1 becomes 2
    // and gives 1 January 1900, 59 becomes 60 and gives 28 February. Serial 60, the day that does
    // not exist, also lands on 28 February.
    base = sys_days(year(1899) / December / 30);
    if (days < 60) ++days;  // the 1900 system counts a 29 February 1900 that never was
  }
  year_month_day ymd(base + std::chrono::days(days));
  if (!ymd.ok() || int(ymd.year()) > 9999) return false;
  out.year = int(ymd.year());
  out.month = static_cast<int>(unsigned(ymd.month()));
  out.day = static_cast<int>(unsigned(ymd.day()));
  out.hour = static_cast<int>(secs / 3600);
  out.minute = static_cast<int>(secs / 60 % 60);
  out.second = static_cast<int>(secs % 60);
  return true;
}

// Reads the letters as a base-26 number with digits 1 to 26, then subtracts one. For "AB12", A
// gives 1, B gives 1 * 26 + 2 = 28, and the result is 27. Row digits end the loop and are not
// checked.
int column_of_ref(std::string_view ref) {
  long col = 0;
  std::size_t i = 0;
  for (; i < ref.size(); ++i) {
    char ch = ref[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    if (ch < 'A' || ch > 'Z') break;
    col = col * 26 + (ch - 'A' + 1);
    // Valid results end at 16383, so this value cannot be mistaken for a real column. Leaving at
    // once also keeps a long run of letters from overflowing col.
    if (col > kMaxColumns) return kMaxColumns;  // out of range; callers refuse it
  }
  return i == 0 ? -1 : static_cast<int>(col - 1);
}

// Each escape is consumed whole and its output is not scanned again, so "_x005F_x0041_" yields the
// literal text "_x0041_" and not "A".
std::string unescape_ooxml(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  auto hex4 = [&](std::size_t pos, unsigned& v) {
    if (pos + 7 > text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_')
      return false;
    // from_chars stops quietly at the first non-hex character, so the end pointer is compared to
    // make sure all four digits were used.
    auto r = std::from_chars(text.data() + pos + 2, text.data() + pos + 6, v, 16);
    return r.ec == std::errc() && r.ptr == text.data() + pos + 6;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned v = 0;
    if (!hex4(i, v)) {
      out += text[i++];
      continue;
    }
    i += 7;
    if (v >= 0xD800 && v <= 0xDBFF) {
      unsigned low = 0;
      // A high surrogate needs a low one in the escape right after it: _xD83D__xDE00_ joins to
      // U+1F600. If the next escape is something else, i stays on it and it is decoded in the next
      // round.
      if (hex4(i, low) && low >= 0xDC00 && low <= 0xDFFF) {
        i += 7;
        util::append_utf8(out, 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00));
        continue;
      }
      v = 0xFFFD;
    } else if (v >= 0xDC00 && v <= 0xDFFF) {
      v = 0xFFFD;
    }
    util::append_utf8(out, v);
  }
  return out;
}

}  // namespace detail

// ---- Cell --------------------------------------------------------------------------------

std::string Cell::as_text() const { return CellView(*this).as_text(); }

std::string CellView::as_text() const {
  switch (type) {
    case CellType::empty:
      return {};
    case CellType::text:
    case CellType::error:
      return std::string(text);
    case CellType::boolean:
      return boolean ? "TRUE" : "FALSE";
    case CellType::number:
      // Below 1e15 a whole double is exact and fits a long long, so it prints as plain digits.
      // Larger, fractional and non-finite values go to fmt's shortest form.
      if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
        return fmt::format("{}", static_cast<long long>(number));
      return fmt::format("{}", number);
    case CellType::date:
      if (date.has_time())
        return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", date.year, date.month, date.day, date.hour,
                           date.minute, date.second);
      return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
  }
  return {};
}

// Copies the text into the Cell, so the result stays usable after the row callback has returned
// and the view's buffers have changed.
Cell CellView::to_cell() const {
  Cell c;
  c.type = type;
  c.text = text;
  c.number = number;
  c.boolean = boolean;
  c.date = date;
  return c;
}

}  // namespace telvane::sheets
