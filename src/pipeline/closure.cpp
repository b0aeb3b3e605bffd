/*
 * Turns the business numbers of due companies into one status lookup and writes the answers back
 * to the ledger. Companies are grouped by the digits of their number, so one answer is applied to
 * each company sharing it. The lookup runs before the transaction opens, so a failed one returns
 * its message with no row touched. Check dates, business states and closures then go into a single
 * commit.
 */
#include "pipeline/closure.h"

#include <fmt/format.h>

#include "pipeline/apply.h"
#include "store/closure_queries.h"
#include "store/db.h"
#include "store/transaction.h"
#include "util/dates.h"
#include "util/log.h"

namespace telvane::pipeline {
namespace {

std::string digits_of(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

// "YYYYMMDD" as "YYYY-MM-DD"; a date of another length stays as it came.
std::string closing_date(const std::string& end_dt) {
  // The length is tested first because substr throws when its start lies past the end of the text.
  if (end_dt.size() != 8) return end_dt;
  return end_dt.substr(0, 4) + "-" + end_dt.substr(4, 2) + "-" + end_dt.substr(6, 2);
}

// Ten digits are split 3-2-5, so "1234567890" reads "123-45-67890"; any other length comes back as
// it is.
std::string grouped_bizno(const std::string& digits) {
  if (digits.size() != 10) return digits;
  return digits.substr(0, 3) + "-" + digits.substr(3, 2) + "-" + digits.substr(5);
}

}  // namespace

ClosureResult check_closed(SQLite::Database& con, const ClosureOptions& options, std::string_view run_date,
                           const StatusLookup& lookup) {
  ClosureResult result;
  if (options.service_key.empty()) return result;

  const std::string cutoff = util::add_days(run_date, -options.recheck_days);
  const auto companies = store::closure::candidates(con, cutoff, BIZ_STATE_RESTORED);
  if (companies.empty()) return result;

  // One number may stand for several companies; each number is asked once.
  std::vector<std::string> numbers;
  // The groups point into `companies`, which must stay alive and unchanged until the last answer
  // is applied.
  std::map<std::string, std::vector<const store::Company*>> by_number;
  for (const auto& c : companies) {
    const std::string number = digits_of(c.bizno.empty() ? c.found_bizno : c.bizno);
    auto& group = by_number[number];
    if (group.empty()) numbers.push_back(number);
    group.push_back(&c);
  }

  std::map<std::string, sources::NtsStatus> answers;
  try {
    answers = lookup ? lookup(numbers) : sources::lookup(options.service_key, numbers, 20, options.base_url);
  } catch (const sources::NtsError& e) {
    result.error = e.what();
    util::log_warning("{}", result.error);
    return result;
  }

  store::Transaction tx(con);
  for (const auto& number : numbers) {
    const auto answer = answers.find(number);
    for (const store::Company* c : by_number[number]) {
      // The check date is written even when the service gave no answer for the number; state and
      // counters then stay as they were.
      store::closure::set_checked(con, c->id, run_date);
      if (answer == answers.end()) continue;
      const sources::NtsStatus& status = answer->second;
      ++result.checked;
      store::closure::set_biz_state(con, c->id, status.state);
      if (status.state != BIZ_STATE_CLOSED) continue;
      const std::string date = status.end_dt.empty() ? std::string("미상") : closing_date(status.end_dt);
      const std::string reason =
          fmt::format("국세청 상태조회: 폐업자 (사업자번호 {}, 폐업일 {})", grouped_bizno(number), date);
      // False for a company restored by a person or already excluded, so `closed` can be lower
      // than the number of closed answers.
      if (mark_closed(con, *c, run_date, SOURCE_NTS, NTS_EVIDENCE_URL, reason, BIZ_STATE_CLOSED))
        ++result.closed;
    }
  }
  tx.commit();
  return result;
}

}  // namespace telvane::pipeline
