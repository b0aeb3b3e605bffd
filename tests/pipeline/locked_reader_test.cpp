// The shared reader of the detail check: whole results under one lock, rows by column name,
// only committed writes visible, and a lock that survives a failing statement.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>

#include "gather_world.h"
#include "pipeline/locked_reader.h"

namespace telvane {
namespace {

using pipeline::LockedReader;
using pipeline::SqlValue;

// Runs the shared reader against a small ledger that has a separate writing connection. GoogleTest
// builds a new fixture object for each test, so companies added in one test are not seen in the
// next. Tests put rows in through the ledger or its writer, then query through the reader and
// check the returned rows.
class LockedReaderTest : public ::testing::Test {
 protected:
  testing::Ledger ledger;
};

TEST_F(LockedReaderTest, RowsAreReadWholeAndAddressedByColumnName) {
  const auto a =
      ledger.add_company("가나다상사", "홍길동", "서울특별시 강남구 테헤란로 1", "", "02-555-1234");
  ledger.add_company("라마바상사", "김철수", "부산광역시 해운대구 우동 1", "", "051-222-3333");
  ledger.add_bad_number(a, "02-999-8888");

  auto rows = ledger.reader().execute(
      "SELECT id, name, phone, found_at, 1.5 AS ratio FROM companies WHERE id >= ? AND name <> ? ORDER BY id",
      {SqlValue(0), SqlValue("없는회사")});
  // fetchall comes before fetchone on purpose: the result holds its rows, so reading them all does
  // not use them up and fetchone still gives the first.
  ASSERT_EQ(rows.fetchall().size(), 2u);
  const auto first = rows.fetchone();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->integer("id"), a);
  EXPECT_EQ(first->text("name"), "가나다상사");
  EXPECT_EQ(first->text("phone"), "02-555-1234");
  EXPECT_TRUE(first->is_null("found_at"));
  // A NULL column reads as empty text, so only is_null tells NULL from "".
  EXPECT_EQ(first->text("found_at"), "");
  EXPECT_DOUBLE_EQ((*first)["ratio"].real(), 1.5);
  EXPECT_EQ(first->text("id"), std::to_string(a));
  EXPECT_FALSE(first->has("ceo"));
  EXPECT_THROW((*first)["ceo"], std::out_of_range);
  EXPECT_EQ(rows.fetchall()[1].text("name"), "라마바상사");

  auto none =
      ledger.reader().execute("SELECT number FROM bad_numbers WHERE company_id = ?", {SqlValue(a + 100)});
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(none.fetchone().has_value());

  // A default-built SqlValue binds as NULL.
  auto null_param = ledger.reader().execute("SELECT ? IS NULL AS n", {SqlValue()});
  EXPECT_EQ(null_param.fetchone()->integer("n"), 1);
}

TEST_F(LockedReaderTest, ParametersAreBoundNeverSpliced) {
  ledger.add_company("가나다상사", "홍길동", "");
  // Spliced between quotes, this text would give name = 'x' OR '1'='1', which is true for each
  // row. Bound as a value, it is just a name no company has.
  const std::string hostile = "x' OR '1'='1";
  auto rows = ledger.reader().execute("SELECT id FROM companies WHERE name = ?", {SqlValue(hostile)});
  EXPECT_TRUE(rows.empty());
}

TEST_F(LockedReaderTest, SeesWhatTheWriterCommitted) {
  SQLite::Transaction tx(ledger.writer());
  ledger.add_company("가나다상사", "홍길동", "");
  // The row is already inserted on the writer's connection, but the transaction is open, so the
  // reader still counts 0.
  EXPECT_EQ(ledger.reader().execute("SELECT COUNT(*) AS n FROM companies").fetchone()->integer("n"), 0);
  tx.commit();
  EXPECT_EQ(ledger.reader().execute("SELECT COUNT(*) AS n FROM companies").fetchone()->integer("n"), 1);
}

TEST_F(LockedReaderTest, FailingStatementReleasesTheLock) {
  EXPECT_THROW(ledger.reader().execute("SELECT nope FROM nowhere"), SQLite::Exception);
  EXPECT_THROW(
      ledger.reader().locked([](SQLite::Database& db) { return db.execAndGet("SELECT nope").getInt(); }),
      SQLite::Exception);
  // This query needs the same lock, so it can return 7 only if both failures above, in execute and
  // in locked, let it go.
  EXPECT_EQ(ledger.reader().execute("SELECT 7 AS n").fetchone()->integer("n"), 7);
}

TEST_F(LockedReaderTest, WorkersShareOneReader) {
  for (int i = 0; i < 30; ++i) ledger.add_company("회사" + std::to_string(i), "", "");
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        auto rows = ledger.reader().execute("SELECT id, name FROM companies WHERE id > ? ORDER BY id",
                                            {SqlValue((i + t) % 30)});
        // The check needs ids 1 to 30 without gaps: then ids above k number 30 - k. With t = 3 and
        // i = 28, k is 31 % 30 = 1 and 29 rows must come back.
        if (rows.size() != static_cast<std::size_t>(30 - (i + t) % 30)) ++wrong;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(LockedReaderTest, CanWrapAConnectionTheCallerKeeps) {
  ledger.add_company("가나다상사", "홍길동", "");
  // The reader works on the ledger's own writer connection here, which must outlive it; borrowed
  // is destroyed at the end of the test body, before the fixture's ledger.
  LockedReader borrowed(ledger.writer());
  EXPECT_EQ(borrowed.execute("SELECT name FROM companies").fetchone()->text("name"), "가나다상사");
}

}  // namespace
}  // namespace telvane
