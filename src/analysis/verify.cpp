/*
 * Decides which stored personal numbers are due for another look, in what order, and whether a
 * page read again still shows one. due_last_date turns a Candidate into its last date or a skip,
 * and order_targets sorts and cuts a list of Targets. For a page that could be read, page_outcome
 * joins its parts and asks number_in_text, which tries canonical numbers first and then bare
 * digits through squeezed and digits_shown. The functions keep no state between calls.
 */
#include "analysis/verify.h"

#include <algorithm>

#include <fmt/format.h>

#include "analysis/normalize.h"
#include "analysis/privacy.h"
#include "analysis/source_type.h"

namespace telvane::analysis::verify {
namespace {

bool starts_with(std::string_view text, std::string_view part) { return text.substr(0, part.size()) == part; }
bool ends_with(std::string_view text, std::string_view part) {
  return text.size() >= part.size() && text.substr(text.size() - part.size()) == part;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Keeps ASCII digits alone and does not rewrite a country code: "+82 10-1234-5678" becomes
// 821012345678.
std::string digits_of(std::string_view text) {
  std::string out;
  for (char c : text)
    if (is_digit(c)) out += c;
  return out;
}

// The text with white space and the separators a number is written with taken out, and for
// each byte kept its position in the text.
struct Squeezed {
  std::string text;
  // at[k] is the offset in the source text of the byte text[k]; both grow together, so their sizes
  // stay equal.
  std::vector<std::size_t> at;
};

Squeezed squeezed(std::string_view text) {
  static constexpr std::string_view kMiddleDot = "\xC2\xB7";
  Squeezed out;
  out.text.reserve(text.size());
  out.at.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '.' || c == '-' ||
        c == '(' || c == ')' || c == '/')
      continue;
    // The separator is two bytes long: this step and the loop's own step pass both, so no stray
    // byte splits the digits around it.
    if (text.substr(i, kMiddleDot.size()) == kMiddleDot) {
      ++i;
      continue;
    }
    // No-break and ideographic spaces.
    if (text.substr(i, 2) == "\xC2\xA0") {
      ++i;
      continue;
    }
    if (text.substr(i, 3) == "\xE3\x80\x80") {
      i += 2;
      continue;
    }
    out.text += c;
    out.at.push_back(i);
  }
  return out;
}

// Whether the digits occur in the text once separators are ignored, but not as part of a longer
// run of digits written without any separator (an account, order or registration number that
// merely contains them).
bool digits_shown(std::string_view digits, std::string_view text) {
  const Squeezed s = squeezed(text);
  for (std::size_t pos = s.text.find(digits); pos != std::string::npos; pos = s.text.find(digits, pos + 1)) {
    const std::size_t first = s.at[pos];
    // digits must not be empty, or the subtraction goes wrong; number_in_text checks that. For
    // 01012345678 in "010-1234-5678" first is 0 and last is 12. In "9010-1234-5678" the 9 touches
    // the first digit, so that match is refused.
    const std::size_t last = s.at[pos + digits.size() - 1];
    const bool glued_before = first > 0 && is_digit(text[first - 1]);
    const bool glued_after = last + 1 < text.size() && is_digit(text[last + 1]);
    if (!glued_before && !glued_after) return true;
  }
  return false;
}

}  // namespace

bool is_personal(std::string_view number) { return is_mobile(number) || is_050(number); }

bool number_in_text(std::string_view number, std::string_view text) {
  if (text.empty() || number.empty()) return false;
  const std::string canonical = normalize_phone(number);
  if (!canonical.empty())
    for (const auto& found : find_phones(text))
      if (found == canonical) return true;
  // Also reached when a canonical form exists but find_phones did not return it, so the plain
  // digits get a second chance.
  const std::string digits = digits_of(number);
  return !digits.empty() && digits_shown(digits, text);
}

std::string_view page_outcome(const records::PageRecord& page, std::string_view number) {
  if (!page.ok) {
    if (page.status && (*page.status == 404 || *page.status == 410)) return ABSENT;
    return UNDECIDED;
  }
  std::string text;
  for (const std::string* part :
       {page.text ? &*page.text : nullptr, &page.snippet, page.meta ? &*page.meta : nullptr}) {
    if (!part || part->empty()) continue;
    // The line break keeps a digit that ends one part from touching a digit that starts the next,
    // which digits_shown would take for one longer run.
    if (!text.empty()) text += '\n';
    text += *part;
  }
  const bool shown = number_in_text(number, text);
  if (page.js_only && !shown) return UNDECIDED;
  return shown ? PRESENT : ABSENT;
}

std::string page_url(std::string_view place, bool is_phone) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  while (from <= place.size()) {
    std::size_t end = place.find('\n', from);
    if (end == std::string_view::npos) end = place.size();
    std::string_view line = place.substr(from, end - from);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (!line.empty()) lines.push_back(line);
    from = end + 1;
  }
  if (lines.empty()) return {};
  // A single line serves both kinds of number. Blank lines are already dropped, so the choice
  // below goes by the order of the lines that are left.
  if (lines.size() == 1) return std::string(lines[0]);
  return std::string(is_phone ? lines[0] : lines[1]);
}

std::optional<std::string> due_last_date(const Candidate& c, std::string_view today,
                                         std::string_view cutoff) {
  const std::string last = !c.last_checked.empty() ? c.last_checked : c.seen;
  // Dates are compared as text, which follows the calendar for year-month-day forms. With cutoff
  // 2026-10-08, a last date of 2026-10-08 is due and 2026-10-09 is not.
  if (!last.empty() && last > cutoff) return std::nullopt;
  // Every text ends with an empty one, so without the test on today an empty date would skip each
  // candidate that has a row.
  if (c.has_row && !today.empty() && ends_with(c.last_result, today)) return std::nullopt;
  if (!starts_with(c.url, "http")) return std::nullopt;
  if (c.source_type == source_type::MANUAL || c.source_type == source_type::PUBLIC) return std::nullopt;
  // This may be an empty text, which still means due; nullopt is what means skip.
  return last;
}

std::vector<Target> order_targets(std::vector<Target> targets, int limit) {
  // Has to come before the cast below, where a negative limit would become a huge size and keep
  // the whole list.
  if (limit <= 0) return {};
  std::stable_sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) {
    const bool a_missed = a.misses > 0, b_missed = b.misses > 0;
    if (a_missed != b_missed) return a_missed;
    // An empty date sorts before any other text. Targets equal in both respects keep their given
    // order, as the sort is stable.
    return a.last_date < b.last_date;
  });
  if (targets.size() > static_cast<std::size_t>(limit)) targets.resize(static_cast<std::size_t>(limit));
  return targets;
}

std::string_view number_kind(std::string_view number) { return is_mobile(number) ? "휴대폰" : "안심번호"; }

std::string removal_reason(std::string_view number, std::string_view status_after) {
  return fmt::format("{}이 번호가 나온 곳에서 {}번 연속 보이지 않아 장부에서 지움 (상태: {})",
                     number_kind(number), MISSES_TO_REMOVE, status_after);
}

}  // namespace telvane::analysis::verify
