#pragma once
// Which chosen numbers may be given out: personal numbers (mobiles, 050 forwarding numbers)
// only where the company itself published them, duty numbers (privacy officer, recruiter)
// never.
#include <string>
#include <string_view>
#include <vector>

#include "records/evidence.h"
#include "records/judging.h"

namespace telvane::analysis {

// A 050-family number: its digits begin with 050 and one more digit follows.
bool is_050(std::string_view number);

struct ProvideResult {
  std::string phone;
  std::string mobile;
  records::MatchGrade match;  // possibly lowered
};

// Empties the numbers that may not be given out and lowers the grade of a phone that the
// company did not publish itself; explains each change in `notes`.
ProvideResult provide_rules(const records::ReducedCompany& company, const records::Evidence& evidence,
                            std::string phone, std::string mobile, records::MatchGrade match,
                            std::string_view phone_src, std::string_view mobile_src,
                            std::vector<std::string>& notes);

namespace detail {
// True when a read Google Play page whose developer is the company shows the number.
bool play_dev_ok(const records::ReducedCompany& company, const records::Evidence& evidence,
                 std::string_view number);
}  // namespace detail

}  // namespace telvane::analysis
