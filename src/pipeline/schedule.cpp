/*
 * Settles the status first, then a fixed period if one is set, and falls back to the company's age
 * only when neither has decided.
 */
#include "pipeline/schedule.h"

#include <algorithm>

#include "store/db.h"
#include "util/dates.h"

namespace telvane::pipeline {

std::string next_check_date(const Schedule& schedule, std::string_view first_seen,
                            store::CompanyStatus status, std::string_view run_date) {
  const std::string never(store::NEVER_DATE);
  if (status == store::CompanyStatus::EXCLUDED) return never;
  if (status == store::CompanyStatus::FOUND)
    return schedule.recheck_found_days > 0 ? util::add_days(run_date, schedule.recheck_found_days) : never;
  if (schedule.recheck_period_days < 0) return never;
  // The fixed period never undercuts search_min_days: a period of 3 with a minimum of 7 gives
  // run_date plus 7.
  if (schedule.recheck_period_days > 0)
    return util::add_days(run_date, std::max(schedule.recheck_period_days, schedule.search_min_days));
  int age = 0;  // an unreadable or future first_seen counts as young
  try {
    age = util::days_between(first_seen, run_date);
  } catch (const std::invalid_argument&) {
    age = 0;
  }
  // Upper bounds are exclusive: with periods of 30 and 180, age 29 is young, 30 middle-aged and
  // 180 old.
  if (age < schedule.new_period_days) return util::add_days(run_date, schedule.recheck_new_days);
  if (age < schedule.mid_period_days) return util::add_days(run_date, schedule.recheck_mid_days);
  return util::add_days(run_date, schedule.recheck_old_days);
}

}  // namespace telvane::pipeline
