#pragma once
// Re-verification of personal numbers, the parts that need no ledger and no network: which
// stored number is due, in which order, where it was published, and whether a page read again
// still shows it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/page_record.h"

namespace telvane::analysis::verify {

inline constexpr int MISSES_TO_REMOVE = 2;
inline constexpr int MIN_VERIFY_DAYS = 7;

inline constexpr std::string_view PRESENT = "있음";
inline constexpr std::string_view ABSENT = "없음";
inline constexpr std::string_view UNDECIDED = "보류";

// A mobile or 050-family number.
bool is_personal(std::string_view number);

// Whether the text shows the number: as a canonical number found in it, or as its digits once
// spaces and the separators . - ( ) · / are taken out. Digits that sit inside a longer run of
// digits written together (an account or registration number holding them) do not count.
bool number_in_text(std::string_view number, std::string_view text);

// The check outcome of a page read again for the number: PRESENT, ABSENT (also a page that no
// longer exists, 404/410) or UNDECIDED (no answer, server error, robots refusal, or a page
// drawn by scripts that does not show it).
std::string_view page_outcome(const records::PageRecord& page, std::string_view number);

// The page a number came from. A finding whose phone and mobile came from different pages
// keeps both places on two lines, the phone's first: the line that belongs to the number.
std::string page_url(std::string_view place, bool is_phone);

// One number to look at again.
struct Target {
  std::int64_t company_id = 0;
  std::string company_name;
  std::string number;
  std::string url;
  std::string source_type;
  int misses = 0;
  std::string last_date;  // empty when never seen or checked
};

// What is known of a stored personal number when the targets are chosen.
struct Candidate {
  std::string last_checked;  // of its num_checks row; empty without one
  bool has_row = false;
  int misses = 0;
  std::string last_result;
  std::string seen;  // the date it was found
  std::string url;   // the page it came from
  std::string source_type;
};

// The target date comparison and skips: nothing when the number is not due on `today` with
// `cutoff` (today minus the verify days), was tried today already, or has no page to read.
std::optional<std::string> due_last_date(const Candidate& c, std::string_view today, std::string_view cutoff);

// Numbers missed once first, then the others; within each, the oldest last date (and the
// empty ones) first. The first `limit` are kept.
std::vector<Target> order_targets(std::vector<Target> targets, int limit);

// "휴대폰" for a mobile number, else "안심번호".
std::string_view number_kind(std::string_view number);

// The reason of the finding that explains a removal.
std::string removal_reason(std::string_view number, std::string_view status_after);

struct Result {
  int checked = 0, kept = 0, missing = 0, removed = 0, pending = 0;
  std::vector<std::pair<std::string, std::string>> removed_list;  // (company name, number)
};

}  // namespace telvane::analysis::verify
