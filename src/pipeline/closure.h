#pragma once
// The tax-office closure check: companies with a known business registration number are asked
// about at the business-status service, at most once per NTS_RECHECK_DAYS; closed ones are
// excluded with a finding that says so.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "sources/nts.h"

namespace telvane::pipeline {

inline constexpr std::string_view SOURCE_NTS = "국세청";
inline constexpr std::string_view NTS_EVIDENCE_URL = "국세청 사업자 상태조회";

struct ClosureResult {
  int checked = 0;    // companies the service answered for
  int closed = 0;     // companies excluded as closed
  std::string error;  // the lookup's failure message; nothing was changed then
};

// What the closure check reads of the settings.
struct ClosureOptions {
  std::string service_key;  // NTS_SERVICE_KEY; empty: no check
  std::string base_url;     // NTS_BASE_URL
  int recheck_days = 0;     // NTS_RECHECK_DAYS
};

// Status by number for a list of numbers; throws sources::NtsError.
using StatusLookup =
    std::function<std::map<std::string, sources::NtsStatus>(const std::vector<std::string>&)>;

// Without NTS_SERVICE_KEY nothing is read or asked. An empty `lookup` uses the business-status
// service at NTS_BASE_URL. Commits.
ClosureResult check_closed(SQLite::Database& con, const ClosureOptions& options, std::string_view run_date,
                           const StatusLookup& lookup = {});

}  // namespace telvane::pipeline
