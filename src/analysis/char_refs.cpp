// HTML character references decoded the way browsers decode them in text.
#include <algorithm>
#include <array>

#include "analysis/char_refs_table.h"
#include "analysis/normalize.h"
#include "util/utf8.h"

namespace telvane::analysis {

namespace {

// Windows-1252 meanings of references to 0x80-0x9F, as browsers decode them.
constexpr std::array<char32_t, 32> kCp1252 = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                              0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Tests run from unusable values to ordinary ones. Zero, surrogates and values past U+10FFFF
// become the replacement character, so the output stays encodable as UTF-8.
void append_numeric_ref(std::string& out, char32_t v, bool overflow) {
  if (overflow || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) || v == 0) {
    util::append_utf8(out, util::kReplacementChar);
    return;
  }
  // Handled apart because carriage return is the one control that the ranges below leave out yet
  // is written as a raw byte here.
  if (v == 0x0D) {
    out.push_back('\r');
    return;
  }
  if (v >= 0x80 && v <= 0x9F) {
    // The range test above keeps the index within 0 to 31; "&#128;" reads entry 0 and gives the
    // euro sign.
    util::append_utf8(out, kCp1252[v - 0x80]);
    return;
  }
  // Other controls and noncharacters decode to nothing.
  if ((v >= 0x01 && v <= 0x08) || v == 0x0B || (v >= 0x0E && v <= 0x1F) || v == 0x7F ||
      (v >= 0xFDD0 && v <= 0xFDEF) || (v & 0xFFFE) == 0xFFFE) {
    // The 0xFFFE mask ignores the plane number, so it catches the last two code points of every
    // plane, such as U+1FFFF.
    return;
  }
  util::append_utf8(out, v);
}

// Binary search, which depends on the table being in byte order. An empty result means "not
// found".
std::string_view lookup_named(std::string_view name) noexcept {
  const auto refs = detail::named_char_refs();
  const auto it =
      std::lower_bound(refs.begin(), refs.end(), name,
                       [](const detail::NamedCharRef& r, std::string_view n) { return r.name < n; });
  if (it != refs.end() && it->name == name) return it->value;
  return {};
}

// Works on bytes, so those of non-ASCII text and most punctuation count as name characters; a run
// can reach well past the real name.
bool is_name_char(unsigned char b) noexcept {
  return !(b == '\t' || b == '\n' || b == '\f' || b == ' ' || b == '<' || b == '&' || b == '#' || b == ';');
}

bool is_hex(unsigned char b) noexcept {
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
}

// Expects a byte that is_hex accepted. The comparisons rely on the ASCII order of digits,
// capitals, then small letters: 'F' gives 15.
int hex_value(unsigned char b) noexcept {
  if (b <= '9') return b - '0';
  if (b >= 'a') return b - 'a' + 10;
  return b - 'A' + 10;
}

// Longest name that browsers accept without ';' ("middot", "curren").
constexpr std::size_t kMaxBareNameLen = 6;

}  // namespace

namespace detail {

// One pass, with decoded output never scanned again: "&amp;lt;" becomes "&lt;", not "<". The input
// must not view out, which is cleared first.
void decode_char_refs(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const std::size_t amp = in.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(in.substr(i, amp - i));
    std::size_t j = amp + 1;
    // Resuming just after '&' is the fallback: a branch that recognises nothing writes the '&' and
    // lets the following text be scanned normally.
    i = j;
    if (j >= in.size()) {
      out.push_back('&');
      break;
    }
    if (in[j] == '#') {
      std::size_t k = j + 1;
      // The x counts only with a hex digit after it; otherwise "&#xg" finds no decimal digit
      // either and stays plain text.
      const bool hex = k + 1 < in.size() && (in[k] == 'x' || in[k] == 'X') &&
                       is_hex(static_cast<unsigned char>(in[k + 1]));
      if (hex) ++k;
      char32_t v = 0;
      bool overflow = false;
      const std::size_t start = k;
      while (k < in.size()) {
        const auto b = static_cast<unsigned char>(in[k]);
        int d;
        if (hex && is_hex(b))
          d = hex_value(b);
        else if (!hex && b >= '0' && b <= '9')
          d = b - '0';
        else
          break;
        // Once past U+10FFFF the value is frozen, so a long run of digits cannot wrap round to a
        // valid code point; the digits are still consumed.
        if (!overflow) {
          v = v * (hex ? 16 : 10) + static_cast<char32_t>(d);
          if (v > 0x10FFFF) overflow = true;
        }
        ++k;
      }
      if (k == start) {  // "&#" without digits is plain text
        out.push_back('&');
        continue;
      }
      if (k < in.size() && in[k] == ';') ++k;
      append_numeric_ref(out, v, overflow);
      i = k;
      continue;
    }
    std::size_t k = j;
    while (k < in.size() && is_name_char(static_cast<unsigned char>(in[k]))) ++k;
    if (k == j) {
      out.push_back('&');
      continue;
    }
    // The ';' is part of the key when present, so the first lookup covers both "name;" and a bare
    // name that fills the whole run.
    const std::size_t with_semi = (k < in.size() && in[k] == ';') ? k + 1 : k;
    const std::string_view exact = lookup_named(in.substr(j, with_semi - j));
    if (!exact.empty()) {
      out.append(exact);
      i = with_semi;
      continue;
    }
    // Browsers accept a few old names without ';', even glued to following text (&copy2024).
    bool found = false;
    // Longest prefix first, so a longer bare name wins over a shorter one it begins with.
    // "copy2024" is tried as "copy20", "copy2", then "copy".
    for (std::size_t n = std::min(k - j, kMaxBareNameLen); n >= 2; --n) {
      const std::string_view v = lookup_named(in.substr(j, n));
      if (!v.empty()) {
        out.append(v);
        i = j + n;
        found = true;
        break;
      }
    }
    if (!found) out.push_back('&');
  }
  if (i < in.size()) out.append(in.substr(i));
}

}  // namespace detail

}  // namespace telvane::analysis
