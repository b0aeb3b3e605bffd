/*
 * Runs one prepared statement per call on the companies table: reads turn rows into Company or
 * NumberHolder values, writes update one row by id. The columns tie the methods together:
 * needs_detail = 1 puts a row in the detail queue and takes it out of due_for_light, while
 * EXCLUDED or CORP_CHECK keeps it out of both. Dates are compared as text, which orders year-first
 * dates such as NEVER_DATE correctly. No method opens a transaction, so a caller whose updates
 * must hold together has to begin one. Apart from queue_for_detail, no update reports whether the
 * id matched a row.
 */
#include "store/companies.h"

#include <algorithm>

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include "store/call_words.h"
#include "store/db.h"

namespace telvane::store {
namespace {

// A view need not end in a NUL, so it is copied into a std::string before binding.
std::string str(std::string_view s) { return std::string(s); }

// Expects every parameter of `q` to be bound already. The column lookup is built once, before the
// first step, and shared by all rows.
std::vector<Company> all_rows(SQLite::Statement& q) {
  std::vector<Company> out;
  const CompanyColumns columns(q);
  while (q.executeStep()) out.push_back(company_from_row(q, columns));
  return out;
}

std::string label(CompanyStatus status) { return std::string(status_label(status)); }

// Shared by detail_queue_size and detail_queue, so that the count and the list follow the same
// rule. Its two placeholders come first: bind EXCLUDED and CORP_CHECK as 1 and 2, and number later
// parameters from 3.
constexpr const char* kQueueWhere = "WHERE needs_detail = 1 AND status NOT IN (?, ?)";

}  // namespace

std::optional<Company> read_company(SQLite::Database& con, std::int64_t id) {
  SQLite::Statement q(con, "SELECT * FROM companies WHERE id = ?");
  q.bind(1, id);
  if (!q.executeStep()) return std::nullopt;
  return company_from_row(q);
}

std::vector<Company> companies_named(SQLite::Database& con, std::string_view name_norm) {
  SQLite::Statement q(con, "SELECT * FROM companies WHERE name_norm = ? ORDER BY id");
  q.bind(1, str(name_norm));
  return all_rows(q);
}

std::vector<Company> companies_with_status(SQLite::Database& con, CompanyStatus status) {
  SQLite::Statement q(con, "SELECT * FROM companies WHERE status = ?");
  q.bind(1, label(status));
  return all_rows(q);
}

std::vector<Company> due_for_light(SQLite::Database& con, std::string_view run_date, std::string_view cutoff,
                                   int limit) {
  // A date that is NULL or empty counts as never checked and passes. Both dates have to pass: with
  // cutoff 2026-03-01, a last_light of 2026-03-01 is fine, but a last_detail of 2026-03-02 still
  // holds the company back. A next_check of NEVER_DATE sorts after any ordinary run date, so it
  // does not come due.
  SQLite::Statement q(
      con,
      "SELECT * FROM companies WHERE next_check <= ? AND status NOT IN (?, ?) AND needs_detail = 0 "
      "AND (last_light IS NULL OR last_light = '' OR last_light <= ?) "
      "AND (last_detail IS NULL OR last_detail = '' OR last_detail <= ?) "
      "ORDER BY next_check ASC, first_seen DESC LIMIT ?");
  q.bind(1, str(run_date));
  q.bind(2, str(EXCLUDED));
  q.bind(3, str(CORP_CHECK));
  q.bind(4, str(cutoff));
  q.bind(5, str(cutoff));
  // SQLite takes a negative LIMIT as no limit, so -1 would return every due company; clamped to 0
  // it returns none.
  q.bind(6, std::max(0, limit));
  return all_rows(q);
}

int detail_queue_size(SQLite::Database& con) {
  SQLite::Statement q(con, std::string("SELECT COUNT(*) FROM companies ") + kQueueWhere);
  q.bind(1, str(EXCLUDED));
  q.bind(2, str(CORP_CHECK));
  // COUNT(*) gives one row even for an empty queue, so the step's result needs no check.
  q.executeStep();
  return q.getColumn(0).getInt();
}

std::vector<Company> detail_queue(SQLite::Database& con, int limit, std::string_view new_reason) {
  // The comparison yields 1 for a matching reason and 0 for another, so DESC puts the matches
  // first.
  SQLite::Statement q(con, std::string("SELECT * FROM companies ") + kQueueWhere +
                               " ORDER BY (detail_reason = ?) DESC, first_seen DESC, id DESC LIMIT ?");
  q.bind(1, str(EXCLUDED));
  q.bind(2, str(CORP_CHECK));
  q.bind(3, str(new_reason));
  q.bind(4, std::max(0, limit));
  return all_rows(q);
}

std::vector<NumberHolder> number_holders(SQLite::Database& con, std::int64_t except_id,
                                         std::string_view number) {
  // Rows without a number may store empty text, as mark_do_not_call does, and would otherwise all
  // count as holders of the same number.
  if (number.empty()) return {};
  SQLite::Statement q(con,
                      "SELECT name, name_norm, ceo, ceo_norm FROM companies "
                      "WHERE id <> ? AND (phone = ? OR mobile = ?) ORDER BY id LIMIT 5");
  q.bind(1, except_id);
  q.bind(2, str(number));
  q.bind(3, str(number));
  std::vector<NumberHolder> out;
  while (q.executeStep()) {
    auto text = [&](int i) { return q.getColumn(i).isNull() ? std::string() : q.getColumn(i).getString(); };
    out.push_back({text(0), text(1), text(2), text(3)});
  }
  return out;
}

std::vector<Company> corp_checks_of(SQLite::Database& con, std::string_view date) {
  // updated_at must equal the date exactly, so a row updated again on a later day drops out of the
  // earlier day's list. ORDER BY uses the source_file alias, which sorts NULL and empty file names
  // together.
  SQLite::Statement q(con,
                      "SELECT id, name, ceo, address, corp_reason, COALESCE(source_file, '') AS "
                      "source_file FROM companies WHERE status = ? AND updated_at = ? "
                      "ORDER BY source_file, name, id");
  q.bind(1, str(CORP_CHECK));
  q.bind(2, str(date));
  return all_rows(q);
}

void for_each_callable(SQLite::Database& con, const std::function<void(const Company&)>& take) {
  SQLite::Statement q(con,
                      "SELECT * FROM companies WHERE COALESCE(dnc, 0) = 0 AND "
                      "(COALESCE(phone, '') <> '' OR COALESCE(mobile, '') <> '') ORDER BY name, id");
  // Rows are handed over one at a time while the SELECT is open; `take` must copy a Company it
  // wants to keep.
  const CompanyColumns columns(q);
  while (q.executeStep()) take(company_from_row(q, columns));
}

std::vector<Company> call_list_companies(SQLite::Database& con, CallView view, std::string_view day,
                                         std::string_view name_filter) {
  std::string sql =
      "SELECT id, name, phone, mobile, phone_src, mobile_src, call_result, next_call, found_at FROM "
      "companies "
      "WHERE COALESCE(dnc, 0) = 0 AND (COALESCE(phone, '') <> '' OR COALESCE(mobile, '') <> '') "
      "AND status IN (?, ?)";
  // These remember which optional placeholder the view added, so the binding below can match the
  // text built here.
  bool bind_day = false, bind_no_answer = false;
  switch (view) {
    case CallView::uncalled:
      sql += " AND COALESCE(call_result, '') = ''";
      break;
    case CallView::call_back_due:
      // Empty text sorts before every date, so without the first test companies with no call-back
      // would count as due.
      sql += " AND COALESCE(next_call, '') <> '' AND next_call <= ?";
      bind_day = true;
      break;
    case CallView::no_answer:
      sql += " AND call_result = ?";
      bind_no_answer = true;
      break;
    case CallView::called:
      sql += " AND COALESCE(call_result, '') <> ''";
      break;
    case CallView::all:
      break;
  }
  // The filter is bound as a parameter, so quotes in it cannot change the statement.
  if (!name_filter.empty()) sql += " AND name LIKE '%' || ? || '%'";
  // The CASE puts rows with a call-back first; sorting by next_call alone would put the empty ones
  // ahead of every date.
  sql +=
      " ORDER BY CASE WHEN COALESCE(next_call, '') <> '' THEN 0 ELSE 1 END, next_call, "
      "COALESCE(found_at, '') DESC, name LIMIT 2000";

  SQLite::Statement q(con, sql);
  // Parameters are numbered in the order their placeholders were appended, so a new condition
  // needs its bind at the same place. For call_back_due with a name filter: 1 FOUND, 2 PARTIAL, 3
  // day, 4 filter; for uncalled the filter is 3.
  int i = 1;
  q.bind(i++, str(FOUND));
  q.bind(i++, str(PARTIAL));
  if (bind_day) q.bind(i++, str(day));
  if (bind_no_answer) q.bind(i++, str(CALL_NO_ANSWER));
  if (!name_filter.empty()) q.bind(i++, str(name_filter));
  return all_rows(q);
}

void set_next_check(SQLite::Database& con, std::int64_t id, std::string_view next_check) {
  SQLite::Statement q(con, "UPDATE companies SET next_check = ? WHERE id = ?");
  q.bind(1, str(next_check));
  q.bind(2, id);
  q.exec();
}

void set_last_google(SQLite::Database& con, std::int64_t id, std::string_view date) {
  SQLite::Statement q(con, "UPDATE companies SET last_google = ? WHERE id = ?");
  q.bind(1, str(date));
  q.bind(2, id);
  q.exec();
}

// Changes the status word alone: next_check, needs_detail and updated_at stay, so corp_checks_of
// still goes by the older date.
void set_status(SQLite::Database& con, std::int64_t id, CompanyStatus status) {
  SQLite::Statement q(con, "UPDATE companies SET status = ? WHERE id = ?");
  q.bind(1, label(status));
  q.bind(2, id);
  q.exec();
}

void set_found_bizno(SQLite::Database& con, std::int64_t id, std::string_view bizno) {
  SQLite::Statement q(con, "UPDATE companies SET found_bizno = ? WHERE id = ?");
  q.bind(1, str(bizno));
  q.bind(2, id);
  q.exec();
}

void close_detail_entry(SQLite::Database& con, std::int64_t id, std::string_view run_date) {
  SQLite::Statement q(con,
                      "UPDATE companies SET needs_detail = 0, detail_reason = '', last_detail = ?, "
                      "detail_count = detail_count + 1, updated_at = ? WHERE id = ?");
  q.bind(1, str(run_date));
  q.bind(2, str(run_date));
  q.bind(3, id);
  q.exec();
}

bool queue_for_detail(SQLite::Database& con, std::int64_t id, std::string_view reason) {
  // For a row already queued the WHERE matches nothing, exec() reports 0 changed rows and the
  // earlier reason stays. An unknown id returns false too.
  SQLite::Statement q(
      con, "UPDATE companies SET needs_detail = 1, detail_reason = ? WHERE id = ? AND needs_detail = 0");
  q.bind(1, str(reason));
  q.bind(2, id);
  return q.exec() > 0;
}

void record_light_check(SQLite::Database& con, std::int64_t id, std::string_view run_date,
                        std::string_view next_check) {
  // The new last_light also holds the company back in due_for_light until the cutoff reaches
  // `run_date`, even if next_check comes sooner.
  SQLite::Statement q(con,
                      "UPDATE companies SET last_light = ?, light_count = light_count + 1, next_check = ?, "
                      "updated_at = ? WHERE id = ?");
  q.bind(1, str(run_date));
  q.bind(2, str(next_check));
  q.bind(3, str(run_date));
  q.bind(4, id);
  q.exec();
}

void store_values(SQLite::Database& con, std::int64_t id, const StoredValues& v) {
  SQLite::Statement q(
      con,
      "UPDATE companies SET phone = ?, mobile = ?, homepage = ?, confidence = ?, evidence_url = ?, "
      "status = ?, found_at = ?, note = ?, updated_at = ?, next_check = ?, phone_src = ?, "
      "mobile_src = ? WHERE id = ?");
  // The binds follow the column order of the UPDATE; a column added there needs its bind at the
  // same position.
  int i = 1;
  q.bind(i++, v.phone);
  q.bind(i++, v.mobile);
  q.bind(i++, v.homepage);
  q.bind(i++, v.confidence);
  q.bind(i++, v.evidence_url);
  q.bind(i++, label(v.status));
  // An unset found_at erases a date stored earlier; it does not keep it.
  if (v.found_at)
    q.bind(i++, *v.found_at);
  else
    q.bind(i++);  // NULL
  q.bind(i++, v.note);
  q.bind(i++, v.updated_at);
  q.bind(i++, v.next_check);
  q.bind(i++, v.phone_src);
  q.bind(i++, v.mobile_src);
  q.bind(i++, id);
  q.exec();
}

void set_review(SQLite::Database& con, std::int64_t id, std::string_view next_check, std::string_view date) {
  SQLite::Statement q(con, "UPDATE companies SET status = ?, next_check = ?, updated_at = ? WHERE id = ?");
  q.bind(1, str(REVIEW));
  q.bind(2, str(next_check));
  q.bind(3, str(date));
  q.bind(4, id);
  q.exec();
}

bool set_representative(SQLite::Database& con, std::int64_t id, std::string_view ceo,
                        std::string_view ceo_norm, std::string_view note) {
  try {
    SQLite::Statement q(con, "UPDATE companies SET ceo = ?, ceo_norm = ?, note = ? WHERE id = ?");
    q.bind(1, str(ceo));
    q.bind(2, str(ceo_norm));
    q.bind(3, str(note));
    q.bind(4, id);
    q.exec();
  } catch (const SQLite::Exception& e) {
    // SQLite may report an extended code whose low byte is the primary one: 2067, a unique
    // violation, & 0xff gives 19, SQLITE_CONSTRAINT. Any constraint failure thus returns false,
    // while other errors, such as a locked database, go on to the caller.
    if ((e.getErrorCode() & 0xff) == SQLITE_CONSTRAINT) return false;
    throw;
  }
  return true;
}

void exclude_closed(SQLite::Database& con, std::int64_t id, std::string_view biz_state, std::string_view note,
                    std::string_view date) {
  // Status, next_check and needs_detail change in one statement, so no reader sees the company
  // excluded but still queued.
  SQLite::Statement q(con,
                      "UPDATE companies SET status = ?, biz_state = ?, next_check = ?, needs_detail = 0, "
                      "detail_reason = '', note = ?, updated_at = ? WHERE id = ?");
  q.bind(1, str(EXCLUDED));
  q.bind(2, str(biz_state));
  q.bind(3, str(NEVER_DATE));
  q.bind(4, str(note));
  q.bind(5, str(date));
  q.bind(6, id);
  q.exec();
}

void requeue_with_numbers(SQLite::Database& con, std::int64_t id, std::string_view phone,
                          std::string_view mobile, CompanyStatus status, std::string_view reason) {
  // Unlike queue_for_detail, this has no needs_detail test: a company already queued gets the new
  // reason in place of the old.
  SQLite::Statement q(
      con,
      "UPDATE companies SET phone = ?, mobile = ?, status = ?, needs_detail = 1, detail_reason = ? "
      "WHERE id = ?");
  q.bind(1, str(phone));
  q.bind(2, str(mobile));
  q.bind(3, label(status));
  q.bind(4, str(reason));
  q.bind(5, id);
  q.exec();
}

void drop_contact_status(SQLite::Database& con, std::int64_t id, CompanyStatus status,
                         std::string_view next_check) {
  // phone and mobile are left as they are; set_numbers is the method that blanks them.
  SQLite::Statement q(con,
                      "UPDATE companies SET status = ?, confidence = '', next_check = ?, next_call = '' "
                      "WHERE id = ?");
  q.bind(1, label(status));
  q.bind(2, str(next_check));
  q.bind(3, id);
  q.exec();
}

void set_numbers(SQLite::Database& con, std::int64_t id, std::string_view phone, std::string_view mobile,
                 bool clear_phone_src, bool clear_mobile_src) {
  // The flags are bound as 1 or 0; on 0 the CASE writes the column's own value back, leaving the
  // source unchanged.
  SQLite::Statement q(con,
                      "UPDATE companies SET phone = ?, mobile = ?, "
                      "phone_src = CASE WHEN ? THEN '' ELSE phone_src END, "
                      "mobile_src = CASE WHEN ? THEN '' ELSE mobile_src END WHERE id = ?");
  q.bind(1, str(phone));
  q.bind(2, str(mobile));
  q.bind(3, clear_phone_src ? 1 : 0);
  q.bind(4, clear_mobile_src ? 1 : 0);
  q.bind(5, id);
  q.exec();
}

void set_call_result(SQLite::Database& con, std::int64_t id, std::string_view result,
                     std::string_view called_at, std::string_view next_call, std::string_view date) {
  // Overwrites the previous call, whose history row is add_call's business. These columns drive
  // call_list_companies: a result moves the company out of the uncalled view, and an empty
  // next_call means no call-back.
  SQLite::Statement q(con,
                      "UPDATE companies SET call_result = ?, call_at = ?, next_call = ?, updated_at = ? "
                      "WHERE id = ?");
  q.bind(1, str(result));
  q.bind(2, str(called_at));
  q.bind(3, str(next_call));
  q.bind(4, str(date));
  q.bind(5, id);
  q.exec();
}

// The dnc flag outlasts the blanked numbers: for_each_callable and call_list_companies test it, so
// a number stored later does not make the company callable again.
void mark_do_not_call(SQLite::Database& con, std::int64_t id, std::string_view date, std::string_view note) {
  // The row stays (name included) so that a later list brings the company back excluded.
  SQLite::Statement q(con,
                      "UPDATE companies SET dnc = 1, dnc_at = ?, phone = '', mobile = '', status = ?, "
                      "next_check = ?, needs_detail = 0, next_call = '', note = ? WHERE id = ?");
  q.bind(1, str(date));
  q.bind(2, str(EXCLUDED));
  q.bind(3, str(NEVER_DATE));
  q.bind(4, str(note));
  q.bind(5, id);
  q.exec();
}

}  // namespace telvane::store
