/*
 * Searches each company again in worker threads and flags those with links not seen before for the
 * detail check. Workers only search and scan; the calling thread takes their results as they
 * finish and does the writing through `con`. For each result it caches the search, applies what
 * the scan found, and then either marks the company closed or compares the links and sets the next
 * check date. Writes are committed in batches, and a quota stop keeps what was already applied.
 */
#include "pipeline/light_check.h"

#include <memory>
#include <optional>
#include <set>
#include <typeinfo>

#include <fmt/format.h>

#include "analysis/normalize.h"
#include "judging/engine.h"
#include "judging/local_engine.h"
#include "pipeline/apply.h"
#include "pipeline/schedule.h"
#include "records/evidence.h"
#include "sources/naver.h"
#include "store/companies.h"
#include "store/seen_urls.h"
#include "store/transaction.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/throw_trace.h"
#include "util/worker_pool.h"

namespace telvane::pipeline {
namespace {

constexpr int kCommitEvery = 50;
constexpr std::string_view kSource = "가벼운확인";

// What one worker hands back: the search result and, when the scan worked, its answer.
struct LightTask {
  SearchResult result;
  std::optional<records::ScanAnswer> scan;
};

// Steps 5-7 of one company; returns true when it was flagged.
bool apply_search(SQLite::Database& con, const Schedule& schedule, const store::Company& company,
                  const SearchResult& result, std::string_view run_date) {
  const std::set<std::string> known = store::seen_urls(con, company.id);
  std::vector<std::string> fresh;
  for (std::string& link : detail::compared_links(result))
    if (!known.count(link)) fresh.push_back(std::move(link));
  // Stored before the status is looked at, so an excluded company's links become known too and do
  // not count as new later.
  store::add_seen_urls(con, company.id, fresh, run_date);

  bool flagged = false;
  if (!fresh.empty() && company.status != store::CompanyStatus::EXCLUDED) {
    store::queue_for_detail(con, company.id, fmt::format("새 검색 결과 {}건", fresh.size()));
    flagged = true;
  }

  // Recorded whether or not anything was new; otherwise the company would keep its old due date.
  store::record_light_check(con, company.id, run_date,
                            next_check_date(schedule, company.first_seen, company.status, run_date));
  return flagged;
}

}  // namespace

namespace detail {

std::vector<std::string> compared_links(const SearchResult& result) {
  std::vector<std::string> out;
  // Shared by both lists, so a link found in web and local results counts once. Web links come
  // first, and items without a usable link are left out.
  std::set<std::string> taken;
  auto take = [&](const std::vector<records::SearchItem>& items) {
    for (const auto& item : items) {
      if (item.link.empty()) continue;
      std::string link = analysis::norm_url(item.link);
      if (link.empty() || !taken.insert(link).second) continue;
      out.push_back(std::move(link));
    }
  };
  take(result.web);
  take(result.local);
  return out;
}

std::string failure_class(const std::exception& e) {
  // typeid on the reference yields the thrown type, not std::exception. Only the part after the
  // last "::" is kept, so "sources::NaverQuotaExceeded" becomes "NaverQuotaExceeded".
  std::string name = util::demangle(typeid(e).name());
  if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

}  // namespace detail

LightCounts light_check(SQLite::Database& con, const LightOptions& options, sources::NaverClient& naver,
                        const std::vector<store::Company>& companies, std::string_view run_date,
                        SearchCache& cache, judging::Engine* engine) {
  LightCounts counts;
  if (companies.empty()) return counts;

  // Scans need no AI: a local engine without a judge serves when the run passes none.
  std::unique_ptr<judging::Engine> own_engine;
  if (!engine) {
    own_engine = std::make_unique<judging::LocalEngine>();
    engine = own_engine.get();
  }

  // Writes go into one transaction committed every kCommitEvery companies; inside a transaction
  // the caller opened, we only write and leave committing to the caller.
  store::Transaction batch(con);
  {
    util::WorkerPool<LightTask> pool(options.workers);
    for (const store::Company& company : companies) {
      // The task holds references to the options, the client and the list's own element. They stay
      // valid because the pool is closed before this function returns.
      pool.submit([&options, &naver, engine, &company]() {
        LightTask task;
        task.result = search_company(naver, options.noise_domains, company);
        // With a disabled engine the scan stays empty, but the search result is still delivered
        // and applied.
        if (!engine->disabled()) {
          try {
            records::Evidence evidence;
            evidence.web = task.result.web;
            evidence.local = task.result.local;
            task.scan = engine->scan(company, evidence);
          } catch (const util::OrderlyStop&) {
            // An orderly stop has to reach the calling thread. Any other scan failure costs only
            // the scan: the task still returns its search result.
            throw;
          } catch (const std::exception& e) {
            util::log_warning("검색 결과 점검 실패({}): {}", company.name, detail::failure_class(e));
          }
        }
        return task;
      });
    }

    const int total = static_cast<int>(companies.size());
    auto checked_one = [&]() {
      ++counts.checked;
      // With 120 companies checked, this commits at 50 and 100, and the commit at the end covers
      // the last 20.
      if (counts.checked % kCommitEvery == 0) {
        batch.checkpoint();
        util::log_info("가벼운 확인 진행: {}/{}", counts.checked, total);
      }
    };

    while (auto finished = pool.next()) {
      // The index leads back to the submitted company, as results arrive in finishing order. It is
      // a copy, since the scan may replace it below.
      store::Company company = companies[finished->index];
      if (finished->failed()) {
        try {
          std::rethrow_exception(finished->error);
        } catch (const util::OrderlyStop&) {
          throw;
        } catch (const sources::NaverQuotaExceeded& e) {
          ++counts.errors;
          util::log_warning("가벼운 확인 실패: {}", e.what());
          util::log_error("네이버 한도 초과로 가벼운 확인을 중단합니다.");
          // Tasks not started are dropped; the running ones finish when the pool closes, unused.
          pool.cancel_pending();
          break;
        } catch (const std::exception& e) {
          // Nothing is recorded for a failed company: its next check date stays as it was and it
          // is not counted as checked.
          ++counts.errors;
          util::log_warning("가벼운 확인 실패: {}", e.what());
          continue;
        }
      }

      LightTask& task = *finished->value;
      // Cached before the scan is applied, so companies found closed have an entry as well.
      cache[company.id] = task.result;

      if (task.scan) {
        const records::ScanAnswer& scan = *task.scan;
        remember_bizno(con, company, scan.found_bizno);
        if (scan.filled_ceo)
          company = detail::apply_filled_ceo(con, company, scan.filled_ceo->name, scan.filled_ceo->url);
        // When the company is marked closed, link comparison and the next-date update are skipped,
        // but it still counts as checked. If mark_closed returns false, the normal path below
        // continues.
        if (scan.closed && mark_closed(con, company, run_date, kSource, scan.closed->where,
                                       fmt::format("폐업 표시 발견: \"{}\"", scan.closed->phrase),
                                       BIZ_STATE_PRESUMED_CLOSED)) {
          checked_one();
          continue;
        }
      }

      if (apply_search(con, options.schedule, company, task.result, run_date)) ++counts.flagged;
      checked_one();
    }
  }
  // Also reached after the quota stop. The pool's block has ended by now, so no worker is still
  // running.
  batch.commit();
  return counts;
}

}  // namespace telvane::pipeline
