#pragma once
// When a company is next due for a light check.
#include <string>
#include <string_view>

#include "store/company_status.h"

namespace telvane::pipeline {

// The re-search periods, in days (the RECHECK_*, *_PERIOD_DAYS and SEARCH_MIN_DAYS settings).
struct Schedule {
  int recheck_new_days = 0;     // young entries
  int recheck_mid_days = 0;     // middle-aged entries
  int recheck_old_days = 0;     // old entries
  int new_period_days = 0;      // age below which an entry is young
  int mid_period_days = 0;      // age below which an entry is middle-aged
  int recheck_found_days = 0;   // found companies; 0 or less: never
  int recheck_period_days = 0;  // above 0: one fixed period; below 0: never
  int search_min_days = 0;      // fewest days between two searches
};

// The next due date (YYYY-MM-DD) of a company with this status after the change being made,
// or "9999-12-31" for never. first_seen gives its age; a later first_seen counts as young.
std::string next_check_date(const Schedule& schedule, std::string_view first_seen,
                            store::CompanyStatus status, std::string_view run_date);

}  // namespace telvane::pipeline
