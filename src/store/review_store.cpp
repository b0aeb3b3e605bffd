/*
 * Applies review decisions to the ledger and looks up the earlier calls, findings and reports they
 * depend on. The lookups return one row or nothing, taking the newest finding where several fit.
 * The setters each write a fixed set of company columns with one UPDATE, and differ mainly in
 * whether they also touch the detail queue, next_check and updated_at. An UPDATE for an unknown id
 * changes nothing and raises no error.
 */
#include "store/review_store.h"

#include <SQLiteCpp/Statement.h>

namespace telvane::store::review {
namespace {

std::string text(std::string_view s) { return std::string(s); }

// Steps the query once, so its ORDER BY decides which company is returned.
std::optional<Company> first_company(SQLite::Statement& q) {
  if (!q.executeStep()) return std::nullopt;
  return company_from_row(q);
}

}  // namespace

// When several companies share both compared forms, the lowest id wins, which keeps the answer the
// same from call to call.
std::optional<Company> company_by_name_ceo(SQLite::Database& con, std::string_view name_norm,
                                           std::string_view ceo_norm) {
  SQLite::Statement q(con,
                      "SELECT * FROM companies WHERE name_norm = ? AND ceo_norm = ? ORDER BY id LIMIT 1");
  q.bind(1, text(name_norm));
  q.bind(2, text(ceo_norm));
  return first_company(q);
}

// A NULL memo counts as empty, so an empty memo argument finds calls stored either way. The other
// fields must match exactly.
bool has_call(SQLite::Database& con, std::int64_t company_id, std::string_view result, std::string_view memo,
              std::string_view source) {
  SQLite::Statement q(con,
                      "SELECT 1 FROM calls WHERE company_id = ? AND result = ? AND COALESCE(memo, '') = ? "
                      "AND source = ? LIMIT 1");
  q.bind(1, company_id);
  q.bind(2, text(result));
  q.bind(3, text(memo));
  q.bind(4, text(source));
  return q.executeStep();
}

// The old state is part of the condition, so the check and the change are one statement. False
// means there was no such report or it was not in state `from`; a repeated call with two different
// states therefore gives false the second time.
bool move_report_state(SQLite::Database& con, std::int64_t company_id, std::string_view number, int from,
                       int to) {
  SQLite::Statement q(con,
                      "UPDATE feedback_out SET sent = ? WHERE company_id = ? AND number = ? AND sent = ?");
  q.bind(1, to);
  q.bind(2, company_id);
  q.bind(3, text(number));
  q.bind(4, from);
  return q.exec() > 0;
}

// Findings without any number are skipped rather than ending the search: if finding 12 has none
// and finding 8 has a phone, the numbers of 8 are returned. One of the two fields may still be
// empty.
std::optional<FindingNumbers> newest_numbers_with_verdict(SQLite::Database& con, std::int64_t company_id,
                                                          std::string_view verdict) {
  SQLite::Statement q(con,
                      "SELECT COALESCE(phone, '') AS phone, COALESCE(mobile, '') AS mobile FROM findings "
                      "WHERE company_id = ? AND verdict = ? AND (COALESCE(phone, '') <> '' OR "
                      "COALESCE(mobile, '') <> '') ORDER BY id DESC LIMIT 1");
  q.bind(1, company_id);
  q.bind(2, text(verdict));
  if (!q.executeStep()) return std::nullopt;
  return FindingNumbers{q.getColumn("phone").getString(), q.getColumn("mobile").getString()};
}

std::string newest_source_of(SQLite::Database& con, std::int64_t company_id, std::string_view number,
                             bool mobile_column) {
  // A column name cannot be bound as a value, so the flag picks between two whole statements with
  // the same parameters. Findings with a blank source are passed over in favour of an older one
  // that names it; if none does, the result is empty.
  SQLite::Statement q(con, mobile_column
                               ? "SELECT mobile_src FROM findings WHERE company_id = ? AND mobile = ? "
                                 "AND COALESCE(mobile_src, '') <> '' ORDER BY id DESC LIMIT 1"
                               : "SELECT phone_src FROM findings WHERE company_id = ? AND phone = ? "
                                 "AND COALESCE(phone_src, '') <> '' ORDER BY id DESC LIMIT 1");
  q.bind(1, company_id);
  q.bind(2, text(number));
  return q.executeStep() ? q.getColumn(0).getString() : std::string();
}

// Puts the company back to UNFOUND and into the detail queue in the same statement, with
// next_check set to the run date itself. Stored phone and mobile values are not cleared here.
void set_confirmed_corporation(SQLite::Database& con, std::int64_t company_id, std::string_view corp_type,
                               std::string_view corp_reason, std::string_view detail_reason,
                               std::string_view run_date) {
  SQLite::Statement q(con,
                      "UPDATE companies SET corp_type = ?, corp_reason = ?, status = ?, needs_detail = 1, "
                      "detail_reason = ?, next_check = ?, updated_at = ? WHERE id = ?");
  q.bind(1, text(corp_type));
  q.bind(2, text(corp_reason));
  q.bind(3, text(UNFOUND));
  q.bind(4, text(detail_reason));
  q.bind(5, text(run_date));
  q.bind(6, text(run_date));
  q.bind(7, company_id);
  q.exec();
}

void set_excluded(SQLite::Database& con, std::int64_t company_id, std::string_view corp_type,
                  std::string_view run_date) {
  // An empty corp_type keeps the stored one. The value is bound twice, once for the test and once
  // for the assignment. The company leaves the detail queue, but its detail_reason text remains.
  SQLite::Statement q(
      con,
      "UPDATE companies SET status = ?, corp_type = CASE WHEN ? = '' THEN corp_type ELSE ? END, "
      "next_check = ?, needs_detail = 0, updated_at = ? WHERE id = ?");
  q.bind(1, text(EXCLUDED));
  q.bind(2, text(corp_type));
  q.bind(3, text(corp_type));
  q.bind(4, text(NEVER_DATE));
  q.bind(5, text(run_date));
  q.bind(6, company_id);
  q.exec();
}

// Reverses an exclusion's effect on status, next_check and the queue, all with values given by the
// caller. The biz_state written here is what unfound_candidates compares with its restored_state,
// so both sides must use the same text.
void set_restored(SQLite::Database& con, std::int64_t company_id, CompanyStatus status,
                  std::string_view biz_state, std::string_view next_check, std::string_view detail_reason,
                  std::string_view run_date) {
  SQLite::Statement q(con,
                      "UPDATE companies SET status = ?, biz_state = ?, next_check = ?, needs_detail = 1, "
                      "detail_reason = ?, updated_at = ? WHERE id = ?");
  q.bind(1, text(status_label(status)));
  q.bind(2, text(biz_state));
  q.bind(3, text(next_check));
  q.bind(4, text(detail_reason));
  q.bind(5, text(run_date));
  q.bind(6, company_id);
  q.exec();
}

// Leaves next_check and the queue columns alone, so a company already queued stays queued under
// its new status.
void set_status(SQLite::Database& con, std::int64_t company_id, CompanyStatus status,
                std::string_view run_date) {
  SQLite::Statement q(con, "UPDATE companies SET status = ?, updated_at = ? WHERE id = ?");
  q.bind(1, text(status_label(status)));
  q.bind(2, text(run_date));
  q.bind(3, company_id);
  q.exec();
}

// Unlike set_status, this does not renew updated_at, so the change of status leaves no new date
// there.
void set_status_and_next_check(SQLite::Database& con, std::int64_t company_id, CompanyStatus status,
                               std::string_view next_check) {
  SQLite::Statement q(con, "UPDATE companies SET status = ?, next_check = ? WHERE id = ?");
  q.bind(1, text(status_label(status)));
  q.bind(2, text(next_check));
  q.bind(3, company_id);
  q.exec();
}

}  // namespace telvane::store::review
