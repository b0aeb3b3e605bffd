/*
 * Selects companies by different rules and puts them back into the detail queue with a reason that
 * tells the rules apart. requeue_unfound and recheck_masked first read the ids and then queue them
 * through queue_all in one transaction. recheck_names and redo_date hold a transaction around both
 * the reading and the writing, since redo_date also resets companies and marks their verdicts. The
 * two date helpers only rewrite text and do not check that a date exists.
 */
#include "pipeline/requeue.h"

#include <algorithm>

#include "analysis/normalize.h"
#include "pipeline/apply.h"
#include "store/company.h"
#include "store/requeue.h"
#include "store/transaction.h"
#include "util/dates.h"

namespace telvane::pipeline {

namespace {

namespace rq = store::requeue;

// Note beginning the verdict application writes when it filled in a masked representative.
constexpr std::string_view kFilledCeoNote = "대표자 보완";
// Source of the findings a person's decision on the review sheet wrote; such companies stay.
constexpr std::string_view kSourcePerson = "사람확인";

// Unknown words are not rejected; they fall to the companies that have gone longest without a
// Google search.
rq::UnfoundOrder order_of(std::string_view order) {
  if (order == "old") return rq::UnfoundOrder::oldest_listed;
  if (order == "new") return rq::UnfoundOrder::newest_listed;
  return rq::UnfoundOrder::longest_ungoogled;
}

// All ids are committed together, or none if one of them throws; an empty list commits nothing but
// an empty transaction.
void queue_all(SQLite::Database& con, const std::vector<std::int64_t>& ids, std::string_view reason) {
  store::Transaction tx(con);
  for (auto id : ids) rq::put_in_queue(con, id, reason);
  tx.commit();
}

// Describes which findings of the day count: those of the detail check with one of three verdicts.
// The human source is passed along so that the query can leave out what a person decided.
rq::DayVerdicts day_verdicts(std::string_view date) {
  return {.run_date = std::string(date),
          .detail_source = std::string(SOURCE_DETAIL),
          .verdicts = {std::string(store::FOUND), std::string(store::PARTIAL), std::string(store::REVIEW)},
          .human_source = std::string(kSourcePerson)};
}

// True for empty text as well, so the caller has to check the length itself.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int requeue_unfound(SQLite::Database& con, const RequeueQuery& query, std::string_view today) {
  rq::UnfoundFilter filter{.listed_from = query.date_from,
                           .listed_to = query.date_to,
                           .list_part = query.list_name,
                           .restored_state = std::string(BIZ_STATE_RESTORED),
                           .order = order_of(query.order),
                           .limit = query.limit};
  // With today 2024-03-31 and 30 days the cutoff is 2024-03-01. For 0 or below it stays unset, and
  // the last search date plays no part.
  if (query.min_days > 0) filter.search_cutoff = util::add_days(today, -query.min_days);
  const auto ids = rq::unfound_candidates(con, filter);
  queue_all(con, ids, REASON_REQUEUE_GOOGLE);
  return static_cast<int>(ids.size());
}

std::vector<std::string> recheck_names(SQLite::Database& con, const std::vector<std::string>& names) {
  std::vector<std::string> missing;
  store::Transaction tx(con);
  for (const auto& name : names) {
    const std::string norm = analysis::norm_name(name);
    // A name with nothing left to compare (only a legal-form word, say) names no company.
    const auto ids =
        norm.empty() ? std::vector<std::int64_t>{} : rq::named_not_excluded(con, norm, store::EXCLUDED);
    // The name is reported as the caller wrote it, not in its normalised form, so it can be
    // recognised in the input.
    if (ids.empty()) missing.push_back(name);
    for (auto id : ids) rq::put_in_queue(con, id, REASON_RECHECK_NAMED);
  }
  tx.commit();
  return missing;
}

int recheck_masked(SQLite::Database& con, int limit, std::string_view since) {
  const auto ids = rq::masked_candidates(con, {.detail_source = std::string(SOURCE_DETAIL),
                                               .since = std::string(since),
                                               .open_verdict = std::string(VERDICT_UNCONFIRMED),
                                               .filled_note = std::string(kFilledCeoNote),
                                               .limit = limit});
  queue_all(con, ids, REASON_RECHECK_MASKED);
  return static_cast<int>(ids.size());
}

int redo_date(SQLite::Database& con, std::string_view date) {
  const auto day = day_verdicts(date);
  // Reset and marking belong together: committed apart, a company could be waiting again while its
  // old verdict still stood as valid.
  store::Transaction tx(con);
  // The ids are taken while the verdicts are still unmarked and the companies still hold their
  // values; both are changed just below.
  const auto ids = rq::day_verdict_companies(con, day, store::EXCLUDED);
  for (auto id : ids) rq::clear_for_redo(con, id, store::CompanyStatus::UNFOUND, REASON_REDO);
  rq::mark_day_verdicts(con, day, REDO_MARK);
  tx.commit();
  return static_cast<int>(ids.size());
}

std::string requeue_date(std::string_view text) {
  std::string s(text);
  // Only the separators change and no zeros are added: "2024.03.05" becomes "2024-03-05", but
  // "2024/3/5" becomes "2024-3-5".
  std::replace(s.begin(), s.end(), '.', '-');
  std::replace(s.begin(), s.end(), '/', '-');
  return eight_digit_date(s);
}

std::string eight_digit_date(std::string_view text) {
  std::string s(text);
  // "20240305" is cut into "2024", "03" and "05". The digit test matters because "2024-3-5" also
  // has eight characters and must stay whole.
  if (s.size() == 8 && all_digits(s)) return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
  return s;
}

}  // namespace telvane::pipeline
