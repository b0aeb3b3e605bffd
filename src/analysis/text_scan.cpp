/*
 * Finds phone and business registration numbers in UTF-8 text and moves through it by whole
 * characters. Positions are byte offsets, while distances given by callers are counts of
 * characters. Two matchers share the separator and "+82" helpers: group_appearances looks for the
 * dash-separated groups of a canonical number intact, and digit_appearances follows its digits
 * whatever the grouping. number_stands_in builds on the first and turns to the general phone
 * finder when that finds nothing. Returned views point into the caller's text and must not outlive
 * it.
 */
#include "analysis/text_scan.h"

#include <algorithm>

#include "analysis/normalize.h"
#include "util/thread_scratch.h"
#include "util/utf8.h"

namespace telvane::analysis {

namespace {

// A byte that fails this test starts a character; chars_back and char_count depend on that.
bool is_cont(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

bool ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Length in bytes of the separator at pos, or 0 when none stands there.
std::size_t separator_at(std::string_view s, std::size_t pos) noexcept {
  // A comma is no separator, so digits on its two sides are not read as one number.
  if (pos >= s.size()) return 0;
  char c = s[pos];
  if (c == '-' || c == '.' || c == ')' || c == '(') return 1;
  auto cp = util::decode_at(s, pos);
  if (util::is_space(cp.cp) || is_dash(cp.cp)) return cp.len;
  const char32_t f = util::fold_width(cp.cp);  // full-width brackets and full stop
  return f == U'.' || f == U')' || f == U'(' ? cp.len : 0;
}

// Where the text at `pos` continues after a "+82" that stands for a leading 0: the run of
// separators (any length) and an optional trunk 0, as the offsets where the next digit may
// start; empty when no "+82" stands at pos.
std::vector<std::size_t> after_country_code(std::string_view s, std::size_t pos) {
  // Several offsets are needed because a trunk 0 may or may not follow. For "+82 (0)2-123-4567"
  // the result is 3, 4, 5, 6 and 7, and the caller finds the area digit 2 at 7.
  std::vector<std::size_t> out;
  if (pos >= s.size() || s[pos] != '+') return out;
  std::size_t p = pos + 1;
  if (p < s.size() && s[p] == ' ') ++p;
  if (s.substr(p, 2) != "82") return out;
  p += 2;
  bool zero_taken = false;
  while (p <= s.size()) {
    out.push_back(p);
    if (p == s.size()) break;
    // One 0 is skipped at most. A second one is no separator, so it ends the run.
    if (!zero_taken && s[p] == '0') {
      zero_taken = true;
      ++p;
      continue;
    }
    std::size_t len = separator_at(s, p);
    if (len == 0) break;
    p += len;
  }
  return out;
}

// Skips up to `max` separators from pos; returns the offsets reachable (pos itself first).
// Callers try each so that "0 to 3 separators" is honoured exactly.
template <class F>
bool try_separators(std::string_view s, std::size_t pos, int max, F&& next) {
  // Zero separators are tried first, and the first offset that `next` accepts ends the search.
  // With max 3, " - " between two groups is bridged but four separators are not.
  if (next(pos)) return true;
  for (int i = 0; i < max; ++i) {
    std::size_t len = separator_at(s, pos);
    if (len == 0) return false;
    pos += len;
    if (next(pos)) return true;
  }
  return false;
}

}  // namespace

// A position past the end is clamped, and the walk stops at 0 when fewer than n characters precede
// it. Landing on a lead byte keeps the later substr and decode_at calls on character boundaries.
std::size_t chars_back(std::string_view s, std::size_t pos, std::size_t n) noexcept {
  if (pos > s.size()) pos = s.size();
  while (n > 0 && pos > 0) {
    --pos;
    while (pos > 0 && is_cont(static_cast<unsigned char>(s[pos]))) --pos;
    --n;
  }
  return pos;
}

// The final clamp keeps the offset valid for substr even if the last character is cut short.
std::size_t chars_forward(std::string_view s, std::size_t pos, std::size_t n) noexcept {
  while (n > 0 && pos < s.size()) {
    pos += util::decode_at(s, pos).len;
    --n;
  }
  return pos > s.size() ? s.size() : pos;
}

// Counts the bytes that start a character, so "전화 02" is 5 characters in 9 bytes.
std::size_t char_count(std::string_view s) noexcept {
  std::size_t n = 0;
  for (unsigned char c : s)
    if (!is_cont(c)) ++n;
  return n;
}

std::string_view first_chars(std::string_view s, std::size_t n) noexcept {
  return s.substr(0, chars_forward(s, 0, n));
}

std::string_view last_chars(std::string_view s, std::size_t n) noexcept {
  return s.substr(chars_back(s, s.size(), n));
}

// Digits of other widths come out as ASCII. A country code is kept as it stands: "+82-2-123-4567"
// gives "8221234567", not a number with a leading 0, so callers comparing numbers need both in the
// same form.
std::string digits_of(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (ascii_digit(static_cast<char>(c))) out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    auto cp = util::decode_at(s, i);
    int v = util::digit_value(cp.cp);
    if (v >= 0) out.push_back(static_cast<char>('0' + v));
    i += cp.len;
  }
  return out;
}

// Steps back a whole character, since the byte before pos may be the tail of a multi-byte digit.
bool digit_before(std::string_view s, std::size_t pos) noexcept {
  if (pos == 0 || pos > s.size()) return false;
  std::size_t p = chars_back(s, pos, 1);
  return util::is_digit(util::decode_at(s, p).cp);
}

bool digit_at(std::string_view s, std::size_t pos) noexcept {
  return pos < s.size() && util::is_digit(util::decode_at(s, pos).cp);
}

// Spans come in text order and do not overlap. `bounded` refuses a match that touches a further
// digit, so a number inside a longer run is not reported.
std::vector<Span> group_appearances(std::string_view text, std::string_view canonical, bool bounded) {
  std::vector<Span> out;
  std::vector<std::string_view> groups;
  for (std::size_t start = 0; start <= canonical.size();) {
    std::size_t dash = canonical.find('-', start);
    if (dash == std::string_view::npos) dash = canonical.size();
    if (dash > start) groups.push_back(canonical.substr(start, dash - start));
    start = dash + 1;
  }
  if (groups.empty()) return out;
  // Set by match_from when it succeeds, and read just after a true result.
  std::size_t end = 0;
  // Match the remaining groups, each after 0-3 separators.
  auto match_from = [&](auto&& self, std::size_t gi, std::size_t pos) -> bool {
    if (gi == groups.size()) {
      if (bounded && digit_at(text, pos)) return false;
      end = pos;
      return true;
    }
    // Groups must be whole: "02-1234-5678" is not found in "02-12-345678", which digit_appearances
    // would accept. A failure deeper down makes try_separators go on to the next offset.
    return try_separators(text, pos, 3, [&](std::size_t p) {
      return text.substr(p, groups[gi].size()) == groups[gi] && self(self, gi + 1, p + groups[gi].size());
    });
  };
  // The first group without its leading 0, as it stands after "+82".
  std::string_view national = groups[0].starts_with('0') ? groups[0].substr(1) : std::string_view();
  // A first group without a leading 0, as in "1588-1234", has no national form, so "+82" is not
  // tried for it.
  auto international_at = [&](std::size_t at) -> bool {
    if (national.empty()) return false;
    for (std::size_t p : after_country_code(text, at)) {
      if (text.substr(p, national.size()) == national && match_from(match_from, 1, p + national.size()))
        return true;
    }
    return false;
  };
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t at = text.find(groups[0], from);
    // The earlier of the plus sign and the first group is handled first. In "+82 010-1234-5678"
    // the span then starts at the plus, not at the trunk 0 inside it.
    std::size_t plus = national.empty() ? std::string_view::npos : text.find('+', from);
    if (plus != std::string_view::npos && (at == std::string_view::npos || plus < at) &&
        international_at(plus)) {
      out.push_back({plus, end});
      from = end;
      continue;
    }
    // This plus led nowhere, so the search goes on just behind it and a plain form further along
    // is still found.
    if (plus != std::string_view::npos && (at == std::string_view::npos || plus < at)) {
      from = plus + 1;
      continue;
    }
    if (at == std::string_view::npos) break;
    bool ok = !(bounded && digit_before(text, at)) && match_from(match_from, 1, at + groups[0].size());
    if (ok) {
      out.push_back({at, end});
      from = end;
    } else {
      // One byte on, not past the group, so a match that overlaps the failed one is not lost.
      from = at + 1;
    }
  }
  return out;
}

std::vector<Span> digit_appearances(std::string_view text, std::string_view number) {
  std::vector<Span> out;
  std::string digits = digits_of(number);
  // Shorter numbers give no spans, which callers see as "not in the text".
  if (digits.size() < 7) return out;
  // From byte p, match digits[di..] with up to 3 separators before each; end offset or npos.
  auto match_rest = [&](std::size_t p, std::size_t di) -> std::size_t {
    std::size_t end = std::string_view::npos;
    auto step = [&](auto&& self, std::size_t pos, std::size_t i) -> bool {
      // A digit right after the last one means the text holds a longer number, so this path fails.
      if (i == digits.size()) {
        if (digit_at(text, pos)) return false;
        end = pos;
        return true;
      }
      return try_separators(text, pos, 3, [&](std::size_t q) {
        return q < text.size() && text[q] == digits[i] && self(self, q + 1, i + 1);
      });
    };
    if (di == digits.size()) {
      if (!digit_at(text, p)) end = p;
      return end;
    }
    step(step, p, di);
    return end;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = std::string_view::npos;
    // A plus can open the number only when its first digit is the 0 that "+82" replaces.
    bool may_start = text[i] == digits[0] || (text[i] == '+' && digits[0] == '0');
    if (may_start && !digit_before(text, i)) {
      if (text[i] == digits[0]) {
        end = match_rest(i + 1, 1);
      } else {
        // "+82", its separators and an optional trunk 0 stand for the leading 0.
        for (std::size_t q : after_country_code(text, i)) {
          // For digits "021234567" and text "+82 (0)2 123-4567", offset 7 holds the 2, and
          // matching goes on from offset 8 with the third digit.
          if (q < text.size() && text[q] == digits[1]) {
            end = match_rest(q + 1, 2);
            if (end != std::string_view::npos) break;
          }
        }
      }
    }
    if (end != std::string_view::npos) {
      out.push_back({i, end});
      i = end;
    } else {
      i += util::decode_at(text, i).len;
    }
  }
  return out;
}

bool number_stands_in(std::string_view text, std::string_view canonical) {
  if (canonical.empty()) return false;
  // A digit group joined by '-' or '.' to the one at `edge` (toward `step`): its digit count.
  auto joined_group = [&](std::size_t sep, bool forward) -> std::size_t {
    // A space does not join, and a full stop that ends a sentence has no digits behind it, so
    // neither makes the number part of a longer run.
    if (sep >= text.size() || (text[sep] != '-' && text[sep] != '.')) return 0;
    std::size_t n = 0;
    if (forward) {
      for (std::size_t p = sep + 1; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) ++n;
    } else {
      for (std::size_t p = sep; p > 0 && text[p - 1] >= '0' && text[p - 1] <= '9'; --p) ++n;
    }
    return n;
  };
  // A single dash marks the two-group form, as in "1588-1234".
  const bool nationwide = std::count(canonical.begin(), canonical.end(), '-') == 1;
  auto spans = group_appearances(text, canonical, true);
  for (const auto& span : spans) {
    // In "02-1588-1234" the group before has 2 digits, starts with 0 and has nothing joined to its
    // left, so it is ignored. In "110-02-1588-1234" the 110 is joined to it, so the number counts
    // as part of a longer run.
    std::size_t before = span.start > 0 ? joined_group(span.start - 1, false) : 0;
    // An area code written before a nationwide number (02-1588-1234) is no longer run.
    if (before && nationwide && before <= 3 && text[span.start - 1 - before] == '0' &&
        !(span.start - 1 - before > 0 && joined_group(span.start - 2 - before, false)))
      before = 0;
    // One free appearance is enough, even if others are embedded.
    if (!before && !joined_group(span.end, true)) return true;
  }
  // Appearances were found but each was part of a longer run; the fallback below is for text where
  // the groups matched nowhere.
  if (!spans.empty()) return false;
  // Forms the groups do not match (full-width digits and the like): as find_phones reads them.
  TELVANE_THREAD_SCRATCH(found, std::vector<std::string>);
  find_phones_into(text, found);
  return std::find(found.begin(), found.end(), canonical) != found.end();
}

// "123-45-67890" and "1234567890" both give "1234567890". The shape alone is tested, not the check
// digit, and duplicates are kept.
std::vector<std::string> find_biznos(std::string_view text) {
  std::vector<std::string> out;
  static constexpr int kGroups[3] = {3, 2, 5};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!ascii_digit(text[i]) || digit_before(text, i)) continue;
    std::size_t p = i;
    std::string got;
    bool ok = true;
    for (int g = 0; g < 3 && ok; ++g) {
      if (g > 0 && p < text.size() && text[p] == '-') ++p;
      for (int k = 0; k < kGroups[g]; ++k) {
        if (p < text.size() && ascii_digit(text[p]))
          got.push_back(text[p++]);
        else {
          ok = false;
          break;
        }
      }
    }
    // An 11-digit run such as "01012345678" fails here, and digit_before stops the scan from
    // starting again inside it.
    if (ok && !digit_at(text, p)) {
      out.push_back(got);
      // The loop's own increment then lands on p, the first byte after the number.
      i = p - 1;
    }
  }
  return out;
}

// Empty text gives one empty line, and a trailing newline gives an empty last line.
std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '\n' || s[i] == '\r') {
      out.push_back(s.substr(start, i - start));
      // Takes "\r\n" as one break; otherwise an empty line would appear between the two, and
      // heading_tail would join that instead of the heading.
      if (i + 1 < s.size() && s[i] == '\r' && s[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  return out;
}

}  // namespace telvane::analysis
