/*
 * Exercises the repair queries, and the indexes behind the daily ones, against a real SQLite file
 * in a temporary folder. The fixture writes companies and findings with plain SQL, a test runs
 * queries over them, and the outcome is read from return values, a callback or the tables.
 * Findings differ in age only through insertion order, since the helper gives all of them the same
 * run date.
 */
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "kit/temp_dir.h"
#include "store/company.h"
#include "store/db.h"
#include "store/findings.h"
#include "store/repair_queries.h"

namespace telvane::store {
namespace {

constexpr const char* kPrefix = "AI 응답 해석 실패";

class RepairQueries : public ::testing::Test {
 protected:
  kit::TempDir tmp;
  // Needs tmp, so it must stay declared after it: members are built in this order, and the
  // connection is destroyed before the folder.
  SQLite::Database db = connect(tmp.path() / "companies.db");

  std::int64_t company(const std::string& name, std::string_view status, const std::string& phone = "",
                       const std::string& mobile = "") {
    SQLite::Statement q(
        db,
        "INSERT INTO companies (name, name_norm, first_seen, next_check, status, phone, mobile) "
        "VALUES (?1, ?1, '2026-01-01', '2099-01-01', ?2, ?3, ?4)");
    // ?1 fills both name and name_norm, so these names are stored without any normalising.
    q.bind(1, name);
    q.bind(2, std::string(status));
    q.bind(3, phone);
    q.bind(4, mobile);
    q.exec();
    return db.getLastInsertRowid();
  }
  void finding(std::int64_t id, std::string_view verdict, const std::string& source,
               const std::string& reason, const std::string& phone = "") {
    SQLite::Statement q(db,
                        "INSERT INTO findings (company_id, run_date, source, verdict, reason, phone) "
                        "VALUES (?, '2026-10-01', ?, ?, ?, ?)");
    q.bind(1, id);
    q.bind(2, source);
    q.bind(3, std::string(verdict));
    q.bind(4, reason);
    q.bind(5, phone);
    q.exec();
  }
  int queued(std::int64_t id) {
    return db.execAndGet(fmt::format("SELECT needs_detail FROM companies WHERE id = {}", id)).getInt();
  }
};

TEST_F(RepairQueries, UnreadableAnswersWrittenAfterAPassAreFoundByTheNext) {
  const auto a = company("갑", UNFOUND), b = company("을", UNFOUND), c = company("병", UNFOUND);
  finding(a, "미확인", "정밀조회", std::string(kPrefix) + ": JSON 아님");
  finding(b, "미확인", "정밀조회", "근거 없음");
  // Only a's reason starts with the prefix; the text after it is free. The last argument replaces
  // that reason, which keeps a from matching again.
  EXPECT_EQ(requeue_by_finding_reason(db, kPrefix, "재조회(AI 오류)", "처리됨"), 1);
  EXPECT_EQ(queued(a), 1);
  // Empties the queue, so a 1 read later can only come from a later pass.
  db.exec("UPDATE companies SET needs_detail = 0");

  // Nothing new: the rewritten finding does not count again.
  EXPECT_EQ(requeue_by_finding_reason(db, kPrefix, "재조회(AI 오류)", "처리됨"), 0);
  // A later run writes another unreadable answer: the next pass still sees it.
  finding(c, "미확인", "정밀조회", std::string(kPrefix) + ": 빈 응답");
  finding(b, "미확인", "정밀조회", "근거 없음");
  EXPECT_EQ(requeue_by_finding_reason(db, kPrefix, "재조회(AI 오류)", "처리됨"), 1);
  EXPECT_EQ(queued(c), 1);
  EXPECT_EQ(queued(a), 0);
  EXPECT_EQ(queued(b), 0);
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM findings WHERE reason = '처리됨'").getInt(), 2);
}

TEST_F(RepairQueries, NumbersOfAStatusAndNumberlessReviews) {
  const auto found = company("갑", FOUND, "02-555-1234", "010-1234-5678");
  company("을", UNFOUND, "02-555-9999");
  const auto bare = company("병", FOUND);
  std::vector<std::string> seen;
  for_each_numbers_of_status(db, FOUND,
                             [&](std::int64_t id, std::string_view phone, std::string_view mobile) {
                               seen.push_back(fmt::format("{}:{}:{}", id, phone, mobile));
                             });
  // The sort frees the check from row order. It compares text, so the expected list relies on
  // found's id sorting before bare's, as 1 does before 3.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{fmt::format("{}:02-555-1234:010-1234-5678", found),
                                            fmt::format("{}::", bare)}));

  // The newest review finding of each review decides.
  const auto older_number = company("정", REVIEW), newer_number = company("무", REVIEW);
  const auto public_source = company("기", REVIEW), not_review = company("경", UNFOUND);
  // older_number is the one hit: its latest REVIEW finding has no phone, and the UNFOUND finding
  // after it is passed over although it has one. newer_number drops out because its latest review
  // has a phone, public_source because of its source, not_review because of its company status.
  finding(older_number, REVIEW, "정밀조회", "번호 후보", "02-555-1111");
  finding(older_number, REVIEW, "정밀조회", "홈페이지에만 번호");
  finding(older_number, UNFOUND, "정밀조회", "근거 없음", "02-555-2222");
  finding(newer_number, REVIEW, "정밀조회", "홈페이지에만 번호");
  finding(newer_number, REVIEW, "정밀조회", "번호 후보", "02-555-3333");
  finding(public_source, REVIEW, "공공데이터", "공공 정보");
  finding(not_review, REVIEW, "정밀조회", "홈페이지에만 번호");
  const auto reviews = numberless_reviews(db, REVIEW, "정밀조회");
  ASSERT_EQ(reviews.size(), 1u);
  EXPECT_EQ(reviews[0].company_id, older_number);
  EXPECT_EQ(reviews[0].reason, "홈페이지에만 번호");
}

// The daily queries of a large ledger are served by indexes, on a new ledger and on one an
// older version made without them.
TEST_F(RepairQueries, DailyQueriesUseIndexesAfterTheUpgrade) {
  // Removes the indexes from the file; the second connect() below has to create them again for the
  // checks to pass.
  db.exec(
      "DROP INDEX idx_companies_status; DROP INDEX idx_companies_numbers; DROP INDEX idx_companies_queue");
  SQLite::Database upgraded = connect(tmp.path() / "companies.db");
  const std::vector<std::string> queries = {
      "SELECT status, COUNT(*) FROM companies GROUP BY status",
      "SELECT COUNT(*) FROM companies WHERE needs_detail = 1 AND status != '제외'",
      "SELECT * FROM companies WHERE needs_detail = 1 AND detail_reason = '신규' ORDER BY id",
      "SELECT id FROM companies WHERE status = '법인확인필요' AND updated_at = '2026-12-21'",
      "SELECT id, phone, mobile FROM companies WHERE status = '확보완료'",
  };
  for (const auto& sql : queries) {
    SQLite::Statement plan(upgraded, "EXPLAIN QUERY PLAN " + sql);
    std::string steps;
    while (plan.executeStep()) steps += plan.getColumn(3).getString() + "; ";
    // The semicolon added after each step matters: a full table scan reads "SCAN companies;",
    // while "SCAN companies USING COVERING INDEX" walks an index and is allowed.
    EXPECT_EQ(steps.find("SCAN companies;"), std::string::npos) << sql << " → " << steps;
    EXPECT_NE(steps.find("INDEX idx_companies_"), std::string::npos) << sql << " → " << steps;
  }
}

}  // namespace
}  // namespace telvane::store
