#pragma once
// Ledger reads and writes of the hand-made requeues: raising unfound, named or masked companies
// into the detail queue, and undoing one day's detail verdicts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "store/company_status.h"

namespace telvane::store::requeue {

enum class UnfoundOrder {
  oldest_listed,     // never googled first, then oldest first_seen, then lowest id
  newest_listed,     // never googled first, then newest first_seen, then highest id
  longest_ungoogled  // last_google ascending (never first), then newest first_seen, highest id
};

struct UnfoundFilter {
  std::string search_cutoff{};   // empty: no distance from the last searches asked
  std::string listed_from{};     // first_seen on or after it; empty: any
  std::string listed_to{};       // first_seen on or before it; empty: any
  std::string list_part{};       // source_file contains it (Latin letters without case); empty: any
  std::string restored_state{};  // biz_state of companies a person restored; never raised
  UnfoundOrder order = UnfoundOrder::longest_ungoogled;
  int limit = 0;
};

// Ids of UNFOUND companies not queued that pass the filter, in its order, at most its limit.
std::vector<std::int64_t> unfound_candidates(SQLite::Database& con, const UnfoundFilter& filter);

// Ids of the companies with this compared name whose status is not `excluded`.
std::vector<std::int64_t> named_not_excluded(SQLite::Database& con, std::string_view name_norm,
                                             std::string_view excluded);

struct MaskedFilter {
  std::string detail_source{};  // source of detail-check findings
  std::string since{};          // findings of run_date on or after it; empty: all
  std::string open_verdict{};   // the verdict of a check that ended undecided
  std::string filled_note{};    // note beginning of a representative filled in later
  int limit = 0;
};

// Ids, ascending, of UNFOUND companies not queued whose last detail finding (since `since`)
// has the open verdict and whose representative is masked ("*") or was filled in later.
std::vector<std::int64_t> masked_candidates(SQLite::Database& con, const MaskedFilter& filter);

// needs_detail 1 with this reason; nothing else changes.
void put_in_queue(SQLite::Database& con, std::int64_t id, std::string_view reason);

struct DayVerdicts {
  std::string run_date{};
  std::string detail_source{};          // source of detail-check findings
  std::vector<std::string> verdicts{};  // the stored verdicts that are undone
  std::string human_source{};           // source of a person's findings; their companies stay
};

// Ids, ascending, of companies with one of the day's verdicts, none of a person's findings and
// a status other than `excluded`.
std::vector<std::int64_t> day_verdict_companies(SQLite::Database& con, const DayVerdicts& day,
                                                std::string_view excluded);

// Back to `status` with no contact values, queued for `reason`. The source types go with the
// numbers they describe, so a number stored later never inherits an undone one's source.
void clear_for_redo(SQLite::Database& con, std::int64_t id, CompanyStatus status, std::string_view reason);

// Appends `suffix` to the day's verdicts of every company without a person's finding; how many.
int mark_day_verdicts(SQLite::Database& con, const DayVerdicts& day, std::string_view suffix);

}  // namespace telvane::store::requeue
