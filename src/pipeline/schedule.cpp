#include "pipeline/schedule.h"

#include <algorithm>

#include "store/db.h"
#include "util/dates.h"

namespace telvane::pipeline {

std::string next_check_date(const store::Config& config, std::string_view first_seen, std::string_view status,
                            std::string_view run_date) {
  const std::string never(store::NEVER_DATE);
  if (status == store::EXCLUDED) return never;
  if (status == store::FOUND)
    return config.recheck_found_days > 0 ? util::add_days(run_date, config.recheck_found_days) : never;
  if (config.recheck_period_days < 0) return never;
  if (config.recheck_period_days > 0)
    return util::add_days(run_date, std::max(config.recheck_period_days, config.search_min_days));
  int age = 0;  // an unreadable or future first_seen counts as young
  try {
    age = util::days_between(first_seen, run_date);
  } catch (const std::invalid_argument&) {
    age = 0;
  }
  if (age < config.new_period_days) return util::add_days(run_date, config.recheck_new_days);
  if (age < config.mid_period_days) return util::add_days(run_date, config.recheck_mid_days);
  return util::add_days(run_date, config.recheck_old_days);
}

}  // namespace telvane::pipeline
