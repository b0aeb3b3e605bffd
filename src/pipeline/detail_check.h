#pragma once
// The detail check: the day's share of the detail queue goes through evidence gathering and
// judging in a few worker threads, and every outcome is applied on the calling thread, on the
// run's one writer connection, in the order the outcomes finish.
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "pipeline/apply.h"
#include "pipeline/company_search.h"
#include "pipeline/exchange.h"
#include "pipeline/result_rows.h"
#include "store/db.h"

namespace telvane::sources {
class NaverClient;
class Fetcher;
class GoogleClient;
}  // namespace telvane::sources

namespace telvane::judging {
class Engine;
}

namespace telvane::pipeline {

// What the detail check reads of the settings.
struct DetailOptions {
  int workers = 1;      // DETAIL_WORKERS
  int max_per_run = 0;  // MAX_DETAIL_PER_RUN, or the run's own share
  ExchangeOptions exchange;
  ApplyOptions apply;
};

struct DetailCounts {
  int checked = 0;              // outcomes applied
  int found = 0;                // verdict FOUND
  int partial = 0;              // verdict PARTIAL
  int review = 0;               // verdict REVIEW
  int closed = 0;               // "폐업"
  int ai_skipped = 0;           // "AI생략"
  int errors = 0;               // companies whose check failed
  std::vector<DoneCheck> done;  // (id, verdict word) per applied outcome, in completion order
};

// Runs the detail check of the queue. `con` is the writer connection (used on this thread
// only): a transaction open on it is committed before the workers start, and the check's own
// writes are committed every 20 outcomes and at the end. `google` may be null. An orderly stop
// from a worker or from applying ends the check (what was applied is committed first); any
// other failure costs only its company, which stays queued.
DetailCounts detail_check(SQLite::Database& con, const DetailOptions& options, sources::NaverClient& naver,
                          sources::Fetcher& fetcher, judging::Engine& engine, std::string_view run_date,
                          const SearchCache& cache, sources::GoogleClient* google);

namespace detail {
struct DetailPlan {
  std::vector<store::Company> chosen;  // in check order
  int queued = 0;                      // the whole queue
};
// The day's share of the queue: newly imported first, then newest first_seen, then highest id.
DetailPlan choose_detail(SQLite::Database& con, int limit);
}  // namespace detail

}  // namespace telvane::pipeline
