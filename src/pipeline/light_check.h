#pragma once
// The light check: the cheap daily watch. Each due company is searched on Naver, its results
// are scanned without any AI, and a result address never seen before puts it into the detail
// queue. The results are kept for the detail check of the same run.
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "pipeline/company_search.h"
#include "pipeline/schedule.h"
#include "store/db.h"

namespace telvane::sources {
class NaverClient;
}
namespace telvane::judging {
class Engine;
}

namespace telvane::pipeline {

// What the light check reads of the settings.
struct LightOptions {
  int workers = 1;                         // LIGHT_WORKERS
  std::vector<std::string> noise_domains;  // NOISE_DOMAINS
  Schedule schedule;
};

struct LightCounts {
  int checked = 0;
  int flagged = 0;  // put into the detail queue
  int errors = 0;
};

// Light-checks the companies in the given order on LIGHT_WORKERS threads; all ledger writes
// happen on the calling thread in completion order. Without an engine an AI-free local engine
// scans. Naver's quota error ends the check early; a rejected key stops the command.
LightCounts light_check(SQLite::Database& con, const LightOptions& options, sources::NaverClient& naver,
                        const std::vector<store::Company>& companies, std::string_view run_date,
                        SearchCache& cache, judging::Engine* engine = nullptr);

namespace detail {
// Compared links of the kept web and local items, in order, without duplicates or empties.
std::vector<std::string> compared_links(const SearchResult& result);
// The unqualified class name of the exception being handled, for log lines.
std::string failure_class(const std::exception& e);
}  // namespace detail

}  // namespace telvane::pipeline
