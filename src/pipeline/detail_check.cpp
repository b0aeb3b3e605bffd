#include "pipeline/detail_check.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "judging/engine.h"
#include "pipeline/apply.h"
#include "pipeline/exchange.h"
#include "sources/naver.h"
#include "store/companies.h"
#include "store/locked_reader.h"
#include "store/transaction.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/throw_trace.h"
#include "util/worker_pool.h"

namespace telvane::pipeline {

namespace {

constexpr std::string_view kNewReason = "신규";
constexpr int kCommitEvery = 20;

void count(DetailCounts& counts, const std::string& verdict) {
  if (verdict == store::FOUND)
    ++counts.found;
  else if (verdict == store::PARTIAL)
    ++counts.partial;
  else if (verdict == store::REVIEW)
    ++counts.review;
  else if (verdict == VERDICT_CLOSED)
    ++counts.closed;
  else if (verdict == VERDICT_AI_SKIPPED)
    ++counts.ai_skipped;
}

// The failure line, then where the error was thrown on the lines below it.
void log_failure(const store::Company& company, const std::exception& e, const std::vector<void*>& trace) {
  std::string message = fmt::format("정밀 조회 실패: {} ({})", company.name, e.what());
  if (!trace.empty()) {
    message += '\n';
    message += util::format_stack(trace, "Thrown at");
    if (message.back() == '\n') message.pop_back();
  }
  util::log_message(util::LogLevel::error, message);
}

}  // namespace

namespace detail {

DetailPlan choose_detail(SQLite::Database& con, int limit) {
  DetailPlan plan;
  plan.queued = store::detail_queue_size(con);
  plan.chosen = store::detail_queue(con, limit, kNewReason);
  return plan;
}

}  // namespace detail

DetailCounts detail_check(SQLite::Database& con, const DetailOptions& options, sources::NaverClient& naver,
                          sources::Fetcher& fetcher, judging::Engine& engine, std::string_view run_date,
                          const SearchCache& cache, sources::GoogleClient* google) {
  DetailCounts counts;
  const int limit = options.max_per_run;
  detail::DetailPlan plan = detail::choose_detail(con, limit);
  const std::vector<store::Company>& chosen = plan.chosen;
  if (chosen.empty()) return counts;

  const int n = static_cast<int>(chosen.size());
  if (plan.queued > n)
    util::log_info(
        "정밀 조회 대상: {}곳 (대기 {}곳 중 하루 상한 {}곳 - 나머지 {}곳은 다음 실행에서. [설정]에서 상한 "
        "변경)",
        n, plan.queued, limit, plan.queued - n);
  else
    util::log_info("정밀 조회 대상: {}곳", n);

  // The writer's batch, committed every few outcomes. The reader sees the ledger as of the last
  // commit: the batch commits what the run wrote so far before the reader opens.
  store::Transaction batch(con, store::Transaction::Open::commit_callers);
  store::LockedReader reader(con.getFilename());
  try {
    // Declared after the reader, so every worker has ended before the reader closes.
    util::WorkerPool<DetailOutcome> pool(std::max(1, options.workers));
    for (const store::Company& company : chosen) {
      auto hit = cache.find(company.id);
      const SearchResult* cached = hit == cache.end() ? nullptr : &hit->second;
      pool.submit([&options, &naver, &fetcher, &engine, &reader, &company, cached, google]() {
        return detail_one(options.exchange, naver, fetcher, engine, reader, company, cached, google);
      });
    }

    while (auto finished = pool.next()) {
      const store::Company& company = chosen[finished->index];
      std::optional<std::string> verdict;
      try {
        verdict = apply_detail(con, options.apply, finished->get(), run_date, &batch);
      } catch (const util::OrderlyStop&) {
        throw;
      } catch (const sources::NaverAuthError&) {
        throw;  // a rejected key stops the run
      } catch (const std::exception& e) {
        ++counts.errors;
        // Our exceptions carry the stack they were made with, from a worker or from applying.
        log_failure(company, e, util::throw_stack(e));
      }
      if (verdict) {
        ++counts.checked;
        counts.done.emplace_back(company.id, *verdict);
        count(counts, *verdict);
      }
      // Looked at after every outcome, failed ones included.
      if (counts.checked > 0 && counts.checked % kCommitEvery == 0) {
        batch.checkpoint();
        util::log_info("정밀 조회 진행: {}/{}", counts.checked, n);
      }
    }
  } catch (...) {
    // A stop keeps every verdict applied before it; a failing commit leaves the batch to roll back.
    try {
      batch.commit();
    } catch (...) {
    }
    throw;
  }
  batch.commit();
  return counts;
}

}  // namespace telvane::pipeline
