#pragma once
// Named queries of the findings table: the one row that explains each change of a company, and
// the reads the result workbook, the source cards and the repairs make of them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace telvane::store {

// One findings row as written (e-mail addresses are never stored).
struct NewFinding {
  std::int64_t company_id = 0;
  std::string run_date, source, verdict;
  std::string confidence, phone, mobile, homepage, evidence_url, reason, candidates, phone_src, mobile_src,
      snippet, snippet_url, rule_version;
};
void add_finding(SQLite::Database& con, const NewFinding& finding);

// The highest findings id, 0 for an empty table.
std::int64_t max_finding_id(SQLite::Database& con);

// What a finding says about numbers and where they came from.
struct NumberFinding {
  std::string phone, mobile, phone_src, mobile_src, confidence, rule_version, snippet_url, snippet,
      evidence_url, run_date, reason, source;
};

// The newest finding of a company whose phone (or mobile) column holds a number; prepared once
// and reused across the companies of an export.
class NewestNumberFinding {
 public:
  explicit NewestNumberFinding(SQLite::Database& con);
  std::optional<NumberFinding> as_phone(std::int64_t company_id, std::string_view number);
  std::optional<NumberFinding> as_mobile(std::int64_t company_id, std::string_view number);

 private:
  SQLite::Statement by_phone_, by_mobile_;
};

// The newest finding of a company holding a number in either column.
std::optional<NumberFinding> newest_finding_with(SQLite::Database& con, std::int64_t company_id,
                                                 std::string_view number);

// The newest finding of a company with this verdict: its source, numbers and reason.
std::optional<NumberFinding> newest_finding_of_verdict(SQLite::Database& con, std::int64_t company_id,
                                                       std::string_view verdict);

// A finding of the day joined with its company, as the result workbook shows it.
struct DayFinding {
  std::int64_t fid = 0, company_id = 0;
  std::string verdict, confidence, phone, mobile, homepage, evidence_url, reason, candidates, phone_src,
      mobile_src, snippet, snippet_url, source, run_date;
  std::string name, ceo, business, address, source_file;
};

// Findings dated `from_date` (empty: `run_date`) to `run_date` with id above `since_id`:
// FOUND or PARTIAL of companies not do-not-call, by list file, verdict (FOUND first), name, id;
std::vector<DayFinding> found_findings(SQLite::Database& con, std::string_view run_date,
                                       std::int64_t since_id, std::string_view from_date = {});
// REVIEW of companies still in review and not do-not-call, by name, id;
std::vector<DayFinding> review_findings(SQLite::Database& con, std::string_view run_date,
                                        std::int64_t since_id, std::string_view from_date = {});
// `verdict` of companies excluded now, by name, id.
std::vector<DayFinding> excluded_findings(SQLite::Database& con, std::string_view run_date,
                                          std::int64_t since_id, std::string_view verdict,
                                          std::string_view from_date = {});

// Companies (not excluded) with a finding whose reason starts with `prefix` go back to the
// detail queue for `requeue_reason`, and those findings' reasons become `done_reason`, in one
// transaction. The count of companies queued.
int requeue_by_finding_reason(SQLite::Database& con, std::string_view prefix, std::string_view requeue_reason,
                              std::string_view done_reason);

}  // namespace telvane::store
