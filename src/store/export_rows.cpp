/*
 * Runs one join over companies and findings and hands each resulting row to a callback. The join
 * itself picks the finding behind a stored number, so the loop issues no further queries. Texts
 * are passed as views into SQLite's own row memory, which ties the select list, the fixed column
 * positions and the callback to the same step of the statement.
 */
#include "store/export_rows.h"

#include <SQLiteCpp/Statement.h>

namespace telvane::store {
namespace {

// The newest finding (highest id) of the company whose `col` holds the company's own `col`,
// looked up only when the company's source column for it is empty.
#define TELVANE_NEWEST_FINDING(alias, col)                                      \
  " LEFT JOIN findings " alias " ON " alias ".id = CASE WHEN COALESCE(c." col   \
  ", '') <> '' AND "                                                            \
  "COALESCE(c." col                                                             \
  "_src, '') = '' THEN (SELECT f.id FROM findings f WHERE f.company_id = c.id " \
  "AND f." col " = c." col " ORDER BY f.id DESC LIMIT 1) END"

// A phone with an empty phone_src and matching findings 4 and 9 joins finding 9. With phone_src
// filled, the CASE gives NULL, no finding matches and the fp columns are NULL. Joining on a single
// id keeps one row per company.
constexpr const char* kExportQuery =
    "SELECT c.id, c.name, c.ceo, c.business, c.address, c.bizno, c.status, c.phone, c.mobile, "
    "c.homepage, c.confidence, c.evidence_url, c.note, c.first_seen, c.found_at, c.last_light, "
    "c.last_detail, c.next_check, c.light_count, c.detail_count, c.phone_src, c.mobile_src, "
    "c.mobile_url, fp.id, fp.phone_src, fp.evidence_url, fp.reason, fp.source, fm.id, fm.mobile_src, "
    "fm.evidence_url, fm.reason, fm.source FROM companies c" TELVANE_NEWEST_FINDING(
        "fp", "phone") TELVANE_NEWEST_FINDING("fm", "mobile") " WHERE COALESCE(c.dnc, 0) = 0 "
                                                              "ORDER BY c.status, c.name, c.id";
#undef TELVANE_NEWEST_FINDING

// Text of a column as a view into the row; sqlite3_column_bytes after the text, as SQLite asks.
std::string_view view(const SQLite::Statement& q, int i) {
  const SQLite::Column c = q.getColumn(i);
  const char* text = c.getText();
  return {text, static_cast<std::size_t>(c.getBytes())};
}

std::int64_t integer(const SQLite::Statement& q, int i) {
  const SQLite::Column c = q.getColumn(i);
  return c.isNull() ? 0 : c.getInt64();
}

// Takes the position of a finding's id; the four columns after it must be source type,
// evidence_url, reason and source, in that order. A NULL id means the join matched nothing.
ExportNumberFinding finding_at(const SQLite::Statement& q, int i) {
  ExportNumberFinding f;
  if (q.getColumn(i).isNull()) return f;
  f.found = true;
  f.src = view(q, i + 1);
  f.evidence_url = view(q, i + 2);
  f.reason = view(q, i + 3);
  f.source = view(q, i + 4);
  return f;
}

}  // namespace

void for_each_export_row(SQLite::Database& con, const std::function<void(const ExportCompany&)>& take) {
  SQLite::Statement q(con, kExportQuery);
  // One object serves all rows; every field is assigned on each pass, so nothing from the previous
  // company stays behind.
  ExportCompany r;
  while (q.executeStep()) {
    // Positions follow the select list above.
    r.id = q.getColumn(0).getInt64();
    r.name = view(q, 1);
    r.ceo = view(q, 2);
    r.business = view(q, 3);
    r.address = view(q, 4);
    r.bizno = view(q, 5);
    r.status = view(q, 6);
    r.phone = view(q, 7);
    r.mobile = view(q, 8);
    r.homepage = view(q, 9);
    r.confidence = view(q, 10);
    r.evidence_url = view(q, 11);
    r.note = view(q, 12);
    r.first_seen = view(q, 13);
    r.found_at = view(q, 14);
    r.last_light = view(q, 15);
    r.last_detail = view(q, 16);
    r.next_check = view(q, 17);
    r.light_count = integer(q, 18);
    r.detail_count = integer(q, 19);
    r.phone_src = view(q, 20);
    r.mobile_src = view(q, 21);
    r.mobile_url = view(q, 22);
    r.phone_finding = finding_at(q, 23);
    r.mobile_finding = finding_at(q, 28);
    take(r);
  }
}

}  // namespace telvane::store
