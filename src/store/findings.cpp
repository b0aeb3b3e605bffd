/*
 * Writes findings and reads them back in two shapes: the newest finding that matches a number or
 * verdict, and lists over a range of run dates joined with their companies. Each shape has one
 * shared select list, to which the public functions append their own WHERE and ORDER BY, and one
 * reader that picks columns by name. A higher id stands for a newer finding throughout. The last
 * function also changes companies and stored reasons, inside a transaction.
 */
#include "store/findings.h"

#include "store/company.h"
#include "store/transaction.h"

namespace telvane::store {
namespace {

std::string str(std::string_view s) { return std::string(s); }

// Looking up a name the statement does not select throws, so a column read below must also stand
// in the matching select list.
std::string text(const SQLite::Statement& q, const char* name) {
  SQLite::Column c = q.getColumn(name);
  return c.isNull() ? std::string() : c.getString();
}

// The trailing space lets callers append their WHERE directly.
constexpr const char* kNumberColumns =
    "SELECT phone, mobile, phone_src, mobile_src, confidence, rule_version, snippet_url, snippet, "
    "evidence_url, run_date, reason, source FROM findings ";

// Steps once and leaves the statement standing on that row, so a statement used again has to be
// reset first, as lookup does.
std::optional<NumberFinding> number_finding(SQLite::Statement& q) {
  if (!q.executeStep()) return std::nullopt;
  NumberFinding f;
  f.phone = text(q, "phone");
  f.mobile = text(q, "mobile");
  f.phone_src = text(q, "phone_src");
  f.mobile_src = text(q, "mobile_src");
  f.confidence = text(q, "confidence");
  f.rule_version = text(q, "rule_version");
  f.snippet_url = text(q, "snippet_url");
  f.snippet = text(q, "snippet");
  f.evidence_url = text(q, "evidence_url");
  f.run_date = text(q, "run_date");
  f.reason = text(q, "reason");
  f.source = text(q, "source");
  return f;
}

// SQLite refuses new bindings on a statement that has been stepped and not reset, hence the reset
// before the binds. The temporary string is fine because bind copies its text.
std::optional<NumberFinding> lookup(SQLite::Statement& q, std::int64_t company_id, std::string_view number) {
  q.reset();
  q.clearBindings();
  q.bind(1, company_id);
  q.bind(2, str(number));
  return number_finding(q);
}

// The inner join drops findings whose company row does not exist. The source_file alias serves
// both the reader and the ORDER BY of found_findings, where companies without a source file sort
// first as empty text.
constexpr const char* kDayJoin =
    "SELECT f.id AS fid, f.company_id, f.verdict, f.confidence, f.phone, f.mobile, f.homepage, "
    "f.evidence_url, f.reason, f.candidates, f.phone_src, f.mobile_src, f.snippet, "
    "f.snippet_url, f.source, f.run_date, c.name, c.ceo, c.business, c.address, "
    "COALESCE(c.source_file, '') AS source_file "
    "FROM findings f JOIN companies c ON c.id = f.company_id ";

std::vector<DayFinding> day_findings(SQLite::Statement& q) {
  std::vector<DayFinding> out;
  while (q.executeStep()) {
    DayFinding d;
    d.fid = q.getColumn("fid").getInt64();
    d.company_id = q.getColumn("company_id").getInt64();
    d.verdict = text(q, "verdict");
    d.confidence = text(q, "confidence");
    d.phone = text(q, "phone");
    d.mobile = text(q, "mobile");
    d.homepage = text(q, "homepage");
    d.evidence_url = text(q, "evidence_url");
    d.reason = text(q, "reason");
    d.candidates = text(q, "candidates");
    d.phone_src = text(q, "phone_src");
    d.mobile_src = text(q, "mobile_src");
    d.snippet = text(q, "snippet");
    d.snippet_url = text(q, "snippet_url");
    d.source = text(q, "source");
    d.run_date = text(q, "run_date");
    d.name = text(q, "name");
    d.ceo = text(q, "ceo");
    d.business = text(q, "business");
    d.address = text(q, "address");
    d.source_file = text(q, "source_file");
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace

void add_finding(SQLite::Database& con, const NewFinding& f) {
  SQLite::Statement q(
      con,
      "INSERT INTO findings (company_id, run_date, source, verdict, confidence, phone, mobile, "
      "homepage, email, evidence_url, reason, candidates, phone_src, mobile_src, snippet, "
      "snippet_url, rule_version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, ?)");
  int i = 1;
  q.bind(i++, f.company_id);
  // Binds by position: this order must follow the column list of the INSERT, passing over email,
  // which is a literal there and takes no placeholder. Swapping two entries would store texts in
  // the wrong columns without an error.
  for (const std::string* v :
       {&f.run_date, &f.source, &f.verdict, &f.confidence, &f.phone, &f.mobile, &f.homepage, &f.evidence_url,
        &f.reason, &f.candidates, &f.phone_src, &f.mobile_src, &f.snippet, &f.snippet_url, &f.rule_version})
    q.bind(i++, *v);
  q.exec();
}

// Gives 0 for an empty table. Passed as since_id to the list reads below, the result keeps just
// the findings added after this call.
std::int64_t max_finding_id(SQLite::Database& con) {
  SQLite::Statement q(con, "SELECT COALESCE(MAX(id), 0) FROM findings");
  q.executeStep();
  return q.getColumn(0).getInt64();
}

// Both statements are prepared once and reused by each lookup, so the connection must outlive this
// object and two lookups must not run at the same time.
NewestNumberFinding::NewestNumberFinding(SQLite::Database& con)
    : by_phone_(con,
                std::string(kNumberColumns) + "WHERE company_id = ? AND phone = ? ORDER BY id DESC LIMIT 1"),
      by_mobile_(con, std::string(kNumberColumns) +
                          "WHERE company_id = ? AND mobile = ? ORDER BY id DESC LIMIT 1") {}

std::optional<NumberFinding> NewestNumberFinding::as_phone(std::int64_t company_id, std::string_view number) {
  return lookup(by_phone_, company_id, number);
}

std::optional<NumberFinding> NewestNumberFinding::as_mobile(std::int64_t company_id,
                                                            std::string_view number) {
  return lookup(by_mobile_, company_id, number);
}

// The number may sit in either column, and the highest id wins whichever one matched. It is bound
// twice because each plain placeholder is a parameter of its own.
std::optional<NumberFinding> newest_finding_with(SQLite::Database& con, std::int64_t company_id,
                                                 std::string_view number) {
  SQLite::Statement q(con, std::string(kNumberColumns) +
                               "WHERE company_id = ? AND (phone = ? OR mobile = ?) ORDER BY id DESC LIMIT 1");
  q.bind(1, company_id);
  q.bind(2, str(number));
  q.bind(3, str(number));
  return number_finding(q);
}

std::optional<NumberFinding> newest_finding_of_verdict(SQLite::Database& con, std::int64_t company_id,
                                                       std::string_view verdict) {
  SQLite::Statement q(
      con, std::string(kNumberColumns) + "WHERE company_id = ? AND verdict = ? ORDER BY id DESC LIMIT 1");
  q.bind(1, company_id);
  q.bind(2, str(verdict));
  return number_finding(q);
}

// The date range includes both ends, and an empty from_date narrows it to run_date alone. The id
// bound is exclusive: since_id 40 starts at finding 41. A NULL dnc counts as not set.
std::vector<DayFinding> found_findings(SQLite::Database& con, std::string_view run_date,
                                       std::int64_t since_id, std::string_view from_date) {
  SQLite::Statement q(con, std::string(kDayJoin) +
                               "WHERE f.run_date BETWEEN ? AND ? AND f.id > ? AND f.verdict IN (?, ?) "
                               "AND COALESCE(c.dnc, 0) = 0 "
                               "ORDER BY source_file, f.verdict DESC, c.name, f.id");
  q.bind(1, str(from_date.empty() ? run_date : from_date));
  q.bind(2, str(run_date));
  q.bind(3, since_id);
  q.bind(4, str(FOUND));
  q.bind(5, str(PARTIAL));
  return day_findings(q);
}

// Both the finding's verdict and the company's present status must be REVIEW, so a company that
// has since moved to another status drops out although its finding remains.
std::vector<DayFinding> review_findings(SQLite::Database& con, std::string_view run_date,
                                        std::int64_t since_id, std::string_view from_date) {
  SQLite::Statement q(con, std::string(kDayJoin) +
                               "WHERE f.run_date BETWEEN ? AND ? AND f.id > ? AND f.verdict = ? "
                               "AND c.status = ? AND COALESCE(c.dnc, 0) = 0 "
                               "ORDER BY c.name, f.id");
  q.bind(1, str(from_date.empty() ? run_date : from_date));
  q.bind(2, str(run_date));
  q.bind(3, since_id);
  q.bind(4, str(REVIEW));
  q.bind(5, str(REVIEW));
  return day_findings(q);
}

// The verdict comes from the caller while the company's status must be EXCLUDED. Unlike the two
// reads above, this one does not filter on dnc.
std::vector<DayFinding> excluded_findings(SQLite::Database& con, std::string_view run_date,
                                          std::int64_t since_id, std::string_view verdict,
                                          std::string_view from_date) {
  SQLite::Statement q(con, std::string(kDayJoin) +
                               "WHERE f.run_date BETWEEN ? AND ? AND f.id > ? AND f.verdict = ? "
                               "AND c.status = ? ORDER BY c.name, f.id");
  q.bind(1, str(from_date.empty() ? run_date : from_date));
  q.bind(2, str(run_date));
  q.bind(3, since_id);
  q.bind(4, str(verdict));
  q.bind(5, str(EXCLUDED));
  return day_findings(q);
}

int requeue_by_finding_reason(SQLite::Database& con, std::string_view prefix, std::string_view requeue_reason,
                              std::string_view done_reason) {
  // The requeue, the rewritten reasons and the new mark belong in one transaction: a mark stored
  // without the requeue would make later passes skip those findings.
  Transaction tx(con);
  // Findings are only ever added, and the matching ones are rewritten below: a pass only needs
  // the findings written since the last pass for this prefix.
  const std::string mark = "finding_reason:" + str(prefix);
  // With no mark for this prefix the aggregate still returns a row, holding 0, so the first pass
  // covers all findings.
  SQLite::Statement through(con, "SELECT COALESCE(MAX(through_id), 0) FROM repair_marks WHERE name = ?");
  through.bind(1, mark);
  through.executeStep();
  const std::int64_t since = through.getColumn(0).getInt64();
  // Comparing the leading characters with substr takes the prefix literally, where LIKE would
  // treat % and _ as wildcards. A NULL reason never matches. Numbered parameters let the prefix be
  // bound once and used twice.
  SQLite::Statement up(
      con,
      "UPDATE companies SET needs_detail = 1, detail_reason = ? WHERE status != ? AND id IN "
      "(SELECT company_id FROM findings WHERE id > ?4 AND substr(reason, 1, length(?3)) = ?3)");
  up.bind(1, str(requeue_reason));
  up.bind(2, str(EXCLUDED));
  up.bind(3, str(prefix));
  up.bind(4, since);
  // Counts companies, not findings: one with three matching findings adds 1, and one already
  // waiting for detail is counted too.
  const int count = up.exec();
  // Has to run after the update of companies, which finds its rows by the old reason text.
  // Matching findings of excluded companies are rewritten as well, though those companies are not
  // requeued.
  SQLite::Statement fix(
      con, "UPDATE findings SET reason = ? WHERE id > ?3 AND substr(reason, 1, length(?2)) = ?2");
  fix.bind(1, str(done_reason));
  fix.bind(2, str(prefix));
  fix.bind(3, since);
  fix.exec();
  // The mark moves to the highest id of all findings, matching or not: with a mark of 120 and
  // findings up to 150, this pass reads 121 to 150 and the next starts at 151. WHERE true is
  // needed because SQLite would otherwise read ON CONFLICT after a SELECT as a join condition.
  SQLite::Statement keep(
      con,
      "INSERT INTO repair_marks (name, through_id) SELECT ?, COALESCE(MAX(id), 0) FROM findings "
      "WHERE true ON CONFLICT(name) DO UPDATE SET through_id = excluded.through_id");
  keep.bind(1, mark);
  keep.exec();
  tx.commit();
  return count;
}

}  // namespace telvane::store
