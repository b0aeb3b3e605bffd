// The shared reader of the detail check: store queries run whole under one lock, only committed
// writes are visible, and the lock survives a failing read.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Transaction.h>

#include "kit/shared_ledger.h"
#include "store/call_records.h"
#include "store/companies.h"
#include "store/locked_reader.h"

namespace telvane {
namespace {

using store::LockedReader;

// Writes go through the ledger's writer, reads through reader().locked(), which passes the
// reader's connection to the callback and returns what the callback returns.
class LockedReaderTest : public ::testing::Test {
 protected:
  // Whether a worker sees the company.
  bool visible(std::int64_t id) {
    return ledger.reader().locked(
        [&](SQLite::Database& db) { return store::read_company(db, id).has_value(); });
  }
  kit::SharedLedger ledger;
};

TEST_F(LockedReaderTest, StoreQueriesReadThroughTheLock) {
  const auto a =
      ledger.add_company("가나다상사", "홍길동", "서울특별시 강남구 테헤란로 1", "", "02-555-1234");
  const auto b = ledger.add_company("라마바상사", "김철수", "부산광역시 해운대구 우동 1", "", "051-222-3333");
  ledger.add_bad_number(a, "02-999-8888");

  auto row = ledger.reader().locked([&](SQLite::Database& db) { return store::read_company(db, a); });
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->name, "가나다상사");
  EXPECT_EQ(row->phone, "02-555-1234");
  EXPECT_EQ(row->found_at, "");  // NULL reads as empty
  auto holders = ledger.reader().locked(
      [&](SQLite::Database& db) { return store::number_holders(db, b, "02-555-1234"); });
  ASSERT_EQ(holders.size(), 1u);
  EXPECT_EQ(holders[0].name, "가나다상사");
  auto bad = ledger.reader().locked([&](SQLite::Database& db) { return store::bad_numbers(db, a); });
  EXPECT_EQ(bad, std::set<std::string>{"02-999-8888"});
  EXPECT_TRUE(
      ledger.reader().locked([&](SQLite::Database& db) { return store::bad_numbers(db, a + 100); }).empty());
}

TEST_F(LockedReaderTest, SeesWhatTheWriterCommitted) {
  // add_company writes inside this open transaction. The reader works on its own connection, which
  // sees the last committed state, so the row stays hidden until commit().
  SQLite::Transaction tx(ledger.writer());
  const auto a = ledger.add_company("가나다상사", "홍길동", "");
  EXPECT_FALSE(visible(a));
  tx.commit();
  EXPECT_TRUE(visible(a));
}

TEST_F(LockedReaderTest, FailingReadReleasesTheLock) {
  // The unknown column makes SQLite throw inside the callback, while the reader is locked.
  EXPECT_THROW(
      ledger.reader().locked([](SQLite::Database& db) { return db.execAndGet("SELECT nope").getInt(); }),
      SQLite::Exception);
  // This second call on the same reader has to come back with a value, so the exception must have
  // left it usable.
  EXPECT_EQ(ledger.reader().locked([](SQLite::Database& db) { return db.execAndGet("SELECT 7").getInt(); }),
            7);
}

TEST_F(LockedReaderTest, WorkersShareOneReader) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 30; ++i) ids.push_back(ledger.add_company("회사" + std::to_string(i), "", ""));
  // The four workers count mismatches in an atomic, and the test checks the total once they have
  // been joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        // Each worker starts one company further on: at i = 28, worker 0 asks for index 28 and
        // worker 3 for 31 % 30 = 1. A result handed to the wrong worker would then show as a wrong
        // name.
        const std::int64_t id = ids[static_cast<std::size_t>((i + t) % 30)];
        auto row = ledger.reader().locked([&](SQLite::Database& db) { return store::read_company(db, id); });
        if (!row || row->name != "회사" + std::to_string((i + t) % 30)) ++wrong;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(LockedReaderTest, CanWrapAConnectionTheCallerKeeps) {
  const auto a = ledger.add_company("가나다상사", "홍길동", "");
  // Here the reader works on the writer's own connection, which the ledger keeps, so borrowed must
  // not be used after ledger is gone.
  LockedReader borrowed(ledger.writer());
  EXPECT_EQ(borrowed.locked([&](SQLite::Database& db) { return store::read_company(db, a); })->name,
            "가나다상사");
}

}  // namespace
}  // namespace telvane
