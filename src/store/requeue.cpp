/*
 * Picks companies for another detail check and writes the changes that queue them. The candidate
 * queries return ids and change nothing; the caller then passes the ids on to put_in_queue or
 * clear_for_redo. Undoing a day joins three steps: day_verdict_companies reads the ids,
 * clear_for_redo resets each company, and mark_day_verdicts renames the verdicts. The ids must be
 * read before the marking, because a renamed verdict no longer matches the day's list.
 */
#include "store/requeue.h"

#include <SQLiteCpp/Statement.h>

#include "store/company.h"

namespace telvane::store::requeue {

namespace {

// LIKE pattern that finds `part` anywhere, its own % and _ taken literally.
std::string contains_pattern(std::string_view part) {
  std::string p = "%";
  for (char c : part) {
    // The backslash is escaped too, since the query names it as the escape character. For example,
    // 5%_a becomes %5\%\_a%.
    if (c == '%' || c == '_' || c == '\\') p += '\\';
    p += c;
  }
  return p + "%";
}

std::vector<std::int64_t> ids_of(SQLite::Statement& q) {
  std::vector<std::int64_t> out;
  while (q.executeStep()) out.push_back(q.getColumn(0).getInt64());
  return out;
}

// "?, ?, ?" for n values.
std::string placeholders(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += i ? ", ?" : "?";
  return s;
}

}  // namespace

std::vector<std::int64_t> unfound_candidates(SQLite::Database& con, const UnfoundFilter& f) {
  // SQLite reads a negative LIMIT as unlimited, so this keeps such a value from raising every
  // company.
  if (f.limit <= 0) return {};
  // restored_state needs a value: with an empty one, companies with a blank biz_state would fail
  // the last test and drop out.
  std::string sql =
      "SELECT id FROM companies WHERE status = ? AND COALESCE(needs_detail, 0) = 0 "
      "AND COALESCE(biz_state, '') != ?";
  // Each of the three search dates must be blank or no later than the cutoff; one recent search is
  // enough to leave the company out. Dates are compared as text, so they must share a format that
  // sorts by time.
  if (!f.search_cutoff.empty())
    sql +=
        " AND (COALESCE(last_google, '') = '' OR last_google <= ?)"
        " AND (COALESCE(last_detail, '') = '' OR last_detail <= ?)"
        " AND (COALESCE(last_light, '') = '' OR last_light <= ?)";
  if (!f.listed_from.empty()) sql += " AND first_seen >= ?";
  if (!f.listed_to.empty()) sql += " AND first_seen <= ?";
  if (!f.list_part.empty()) sql += " AND COALESCE(source_file, '') LIKE ? ESCAPE '\\'";
  switch (f.order) {
    case UnfoundOrder::oldest_listed:
      // The comparison gives 0 for a blank last_google and 1 otherwise, so ascending order puts
      // the never-googled first.
      sql += " ORDER BY (COALESCE(last_google, '') != '') ASC, first_seen ASC, id ASC";
      break;
    case UnfoundOrder::newest_listed:
      sql += " ORDER BY (COALESCE(last_google, '') != '') ASC, first_seen DESC, id DESC";
      break;
    case UnfoundOrder::longest_ungoogled:
      sql += " ORDER BY COALESCE(last_google, '') ASC, first_seen DESC, id DESC";
      break;
  }
  sql += " LIMIT ?";
  SQLite::Statement q(con, sql);
  // The values are bound under the same conditions and in the same order as the clauses were
  // added, so a new clause needs its bind at the matching place. With just a cutoff and list_part
  // set, the status is 1, the restored state 2, the cutoff 3 to 5, the pattern 6 and the limit 7.
  int n = 0;
  q.bind(++n, std::string(UNFOUND));
  q.bind(++n, f.restored_state);
  if (!f.search_cutoff.empty())
    for (int i = 0; i < 3; ++i) q.bind(++n, f.search_cutoff);
  if (!f.listed_from.empty()) q.bind(++n, f.listed_from);
  if (!f.listed_to.empty()) q.bind(++n, f.listed_to);
  if (!f.list_part.empty()) q.bind(++n, contains_pattern(f.list_part));
  q.bind(++n, f.limit);
  return ids_of(q);
}

std::vector<std::int64_t> named_not_excluded(SQLite::Database& con, std::string_view name_norm,
                                             std::string_view excluded) {
  SQLite::Statement q(con, "SELECT id FROM companies WHERE name_norm = ? AND status != ? ORDER BY id");
  q.bind(1, std::string(name_norm));
  q.bind(2, std::string(excluded));
  return ids_of(q);
}

std::vector<std::int64_t> masked_candidates(SQLite::Database& con, const MaskedFilter& f) {
  if (f.limit <= 0) return {};
  // The subquery takes the newest detail finding whatever its verdict, and the verdict is tested
  // after that, so an older undecided check does not count once a later one decided. The note is
  // compared by its first characters, which avoids LIKE wildcards; filled_note must not be empty,
  // or every note would match.
  SQLite::Statement q(con,
                      "SELECT c.id FROM companies c JOIN findings f ON f.id = ("
                      "  SELECT MAX(id) FROM findings WHERE company_id = c.id AND source = ?"
                      "  AND (? = '' OR run_date >= ?)) "
                      "WHERE c.status = ? AND COALESCE(c.needs_detail, 0) = 0 AND f.verdict = ? "
                      "AND (instr(COALESCE(c.ceo, ''), '*') > 0 "
                      "  OR substr(COALESCE(c.note, ''), 1, length(?)) = ?) "
                      "ORDER BY c.id LIMIT ?");
  q.bind(1, f.detail_source);
  q.bind(2, f.since);
  q.bind(3, f.since);
  q.bind(4, std::string(UNFOUND));
  q.bind(5, f.open_verdict);
  q.bind(6, f.filled_note);
  q.bind(7, f.filled_note);
  q.bind(8, f.limit);
  return ids_of(q);
}

void put_in_queue(SQLite::Database& con, std::int64_t id, std::string_view reason) {
  SQLite::Statement q(con, "UPDATE companies SET needs_detail = 1, detail_reason = ? WHERE id = ?");
  q.bind(1, std::string(reason));
  q.bind(2, id);
  q.exec();
}

namespace {

// The condition on findings `f` of the day's undone verdicts, and whether the company has a
// person's finding; bound by bind_day in the same order.
std::string day_condition(const DayVerdicts& day) {
  return "f.run_date = ? AND f.source = ? AND f.verdict IN (" + placeholders(day.verdicts.size()) +
         ") AND NOT EXISTS (SELECT 1 FROM findings h WHERE h.company_id = f.company_id AND h.source = ?)";
}

// Binds from n + 1 on and returns the last index used. With two verdicts and n = 0 the values take
// 1 to 5, and the caller goes on at 6.
int bind_day(SQLite::Statement& q, int n, const DayVerdicts& day) {
  q.bind(++n, day.run_date);
  q.bind(++n, day.detail_source);
  for (const auto& v : day.verdicts) q.bind(++n, v);
  q.bind(++n, day.human_source);
  return n;
}

}  // namespace

std::vector<std::int64_t> day_verdict_companies(SQLite::Database& con, const DayVerdicts& day,
                                                std::string_view excluded) {
  if (day.verdicts.empty()) return {};
  // DISTINCT is needed because a company may have several matching findings on the same day.
  SQLite::Statement q(con,
                      "SELECT DISTINCT c.id FROM companies c JOIN findings f ON f.company_id = c.id WHERE " +
                          day_condition(day) + " AND c.status != ? ORDER BY c.id");
  const int n = bind_day(q, 0, day);
  q.bind(n + 1, std::string(excluded));
  return ids_of(q);
}

// found_at becomes NULL while the text columns become empty strings. Name, representative, note
// and next_check are left as they are.
void clear_for_redo(SQLite::Database& con, std::int64_t id, CompanyStatus status, std::string_view reason) {
  SQLite::Statement q(
      con,
      "UPDATE companies SET status = ?, phone = '', mobile = '', phone_src = '', mobile_src = '', "
      "homepage = '', email = '', confidence = '', evidence_url = '', found_at = NULL, needs_detail = 1, "
      "detail_reason = ? "
      "WHERE id = ?");
  q.bind(1, std::string(status_label(status)));
  q.bind(2, std::string(reason));
  q.bind(3, id);
  q.exec();
}

int mark_day_verdicts(SQLite::Database& con, const DayVerdicts& day, std::string_view suffix) {
  if (day.verdicts.empty()) return 0;
  // The inner select supplies the alias f that day_condition refers to. The suffix takes index 1,
  // so the day's values start at 2. Companies of any status are covered, including those
  // day_verdict_companies leaves out as excluded.
  SQLite::Statement q(
      con, "UPDATE findings SET verdict = verdict || ? WHERE id IN (SELECT f.id FROM findings f WHERE " +
               day_condition(day) + ")");
  q.bind(1, std::string(suffix));
  bind_day(q, 1, day);
  return q.exec();
}

}  // namespace telvane::store::requeue
