#pragma once
// Verdict application: the one place where a detail check's outcome becomes ledger state.
// It closes the company's queue entry, stores new numbers without ever lowering the status,
// explains every change with one findings row, and carries the side results of the check
// (a business number seen in the evidence, a closure notice, a filled-in representative).
// Also the low-level writers shared with the public-data, closure and review stages, and two
// repair passes of the daily run. Only fix_dummy_phones and demote_reviews commit.
#include <cstddef>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

#include "pipeline/exchange.h"
#include "pipeline/schedule.h"
#include "store/db.h"

namespace telvane::store {
class Transaction;
}

namespace telvane::pipeline {

inline constexpr std::string_view SOURCE_DETAIL = "정밀조회";

// Verdict words besides the statuses FOUND, PARTIAL and REVIEW.
inline constexpr std::string_view VERDICT_NO_CHANGE = "변화없음";    // values confirmed, nothing new
inline constexpr std::string_view VERDICT_NO_EVIDENCE = "근거없음";  // nothing gathered at all
inline constexpr std::string_view VERDICT_UNCONFIRMED = "미확인";    // judged, nothing usable
inline constexpr std::string_view VERDICT_AI_SKIPPED = "AI생략";     // no phone-shaped number
inline constexpr std::string_view VERDICT_CLOSED = "폐업";

// Business states set by the closure marking, and the one a person sets when restoring.
inline constexpr std::string_view BIZ_STATE_PRESUMED_CLOSED = "폐업추정";
inline constexpr std::string_view BIZ_STATE_CLOSED = "폐업자";
inline constexpr std::string_view BIZ_STATE_RESTORED = "수동복구";

// What verdict application reads of the settings.
struct ApplyOptions {
  bool risk_check = false;  // RISK_CHECK
  Schedule schedule;
};

// Applies one detail outcome on the writer connection and returns the company's verdict word:
// store::FOUND, store::PARTIAL, store::REVIEW or one of the words above. Does not commit, except
// around the second look: when a number of the company went to another company meanwhile, the
// engine is asked again, and `writes` (the writer's open transaction) is committed before that
// request and begun again after it, so no engine request runs while the ledger is locked for
// writing. A failure part-way leaves the earlier updates (closed queue entry, seen URLs, a
// remembered business number) in place and propagates.
std::string apply_detail(SQLite::Database& con, const ApplyOptions& options, const DetailOutcome& out,
                         std::string_view run_date, store::Transaction* writes = nullptr);

// Marks a company closed (EXCLUDED, never checked again, out of the queue) with a "폐업"
// finding. A company restored by a person or already excluded is left alone: false.
bool mark_closed(SQLite::Database& con, const store::Company& company, std::string_view run_date,
                 std::string_view source, std::string_view evidence_url, std::string_view reason,
                 std::string_view state);

// Stores a business number seen in the evidence as found_bizno, when the company has no
// number of its own and it differs from the one remembered.
void remember_bizno(SQLite::Database& con, const store::Company& company, std::string_view bizno);

// Placeholder numbers out of FOUND companies, which go back to the queue. Commits (a transaction
// the caller left open too); the count.
int fix_dummy_phones(SQLite::Database& con);

// REVIEW companies whose latest review came from a detail check without any number go back
// to UNFOUND: place cases when `place`, homepage cases when `homepage`. Commits (a transaction the
// caller left open too); the count.
int demote_reviews(SQLite::Database& con, bool homepage, bool place);

namespace detail {

// The values of one findings row besides company, date, source and verdict.
struct FindingFields {
  std::string confidence;
  std::string phone;
  std::string mobile;
  std::string homepage;
  std::string email;  // never stored
  std::string evidence_url;
  std::string reason;
  std::string candidates;
  std::string phone_src;
  std::string mobile_src;
  std::string snippet;      // kept only when the row holds a number
  std::string snippet_url;  // likewise
  std::string rule_version;
};

// Appends one findings row.
void record(SQLite::Database& con, const store::Company& company, std::string_view run_date,
            std::string_view source, std::string_view verdict, const FindingFields& fields = {});

// New values for a company row; empty values keep what is stored.
struct NewValues {
  std::optional<store::CompanyStatus> status;
  std::string confidence;
  std::string phone;
  std::string mobile;
  std::string homepage;
  std::string email;  // ignored: the pipeline never stores e-mail addresses
  std::string evidence_url;
  std::string note;
  std::string phone_src;
  std::string mobile_src;
};

// Writes the values into the company (`company` being the row as stored now); the status
// never moves down. Returns whether a new phone, mobile or homepage was stored, in which
// case found_at becomes the run date.
bool apply_values(SQLite::Database& con, const Schedule& schedule, const store::Company& company,
                  std::string_view run_date, const NewValues& values);

// Position of a status on the scale a status never moves down (0 for statuses off the scale).
int status_rank(store::CompanyStatus status);

// Replaces a masked representative by the full name found at `url`. When that would make the
// row equal to another ledger row of the same company, nothing changes. Returns the row as
// stored afterwards.
store::Company apply_filled_ceo(SQLite::Database& con, const store::Company& company, std::string_view name,
                                std::string_view url);

// Every "@S{digits}@" token with known names replaced by those names.
std::string restore_names(std::string_view text, const SharedNames& names);

// At most `n` code points of a UTF-8 text.
std::string cut_chars(std::string_view text, std::size_t n);

}  // namespace detail

}  // namespace telvane::pipeline
