// The one transaction helper: only commit() keeps writes, an unwinding transaction of ours is
// rolled back, a caller's open transaction is joined or committed first as asked.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "kit/temp_dir.h"
#include "store/db.h"
#include "store/transaction.h"

namespace telvane::store {
namespace {

using Open = Transaction::Open;

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override { con.exec("CREATE TABLE t (v TEXT)"); }

  void write(const std::string& v) {
    SQLite::Statement q(con, "INSERT INTO t (v) VALUES (?)");
    q.bind(1, v);
    q.exec();
  }
  // What another connection sees: committed rows only.
  std::string committed() {
    SQLite::Database other(path.string());
    SQLite::Statement q(other,
                        "SELECT COALESCE(group_concat(v, ','), '') FROM (SELECT v FROM t ORDER BY rowid)");
    q.executeStep();
    return q.getColumn(0).getString();
  }
  // Runs `body` and swallows the failure it ends with, as a stage's caller would see it.
  void failing(const std::function<void()>& body) {
    EXPECT_THROW(
        {
          body();
          throw std::runtime_error("stop");
        },
        std::runtime_error);
  }

  kit::TempDir dir;
  std::filesystem::path path = dir.path() / "ledger.db";
  SQLite::Database con = connect(path);
};

TEST_F(TransactionTest, OnlyCommitKeepsOurWrites) {
  {
    Transaction tx(con);
    EXPECT_FALSE(tx.joined());
    EXPECT_TRUE(in_transaction(con));
    write("a");
    tx.commit();
    EXPECT_FALSE(in_transaction(con));
  }
  failing([&] {
    Transaction tx(con);
    write("b");
  });
  EXPECT_FALSE(in_transaction(con));
  {
    Transaction tx(con);
    write("c");
  }  // ended without commit: gone too
  EXPECT_EQ(committed(), "a");
}

TEST_F(TransactionTest, CheckpointAndBeginKeepABatchGoing) {
  Transaction tx(con);
  write("a");
  tx.checkpoint();
  EXPECT_EQ(committed(), "a");
  EXPECT_TRUE(tx.open());
  write("b");
  tx.commit();
  // Between commit() and begin() another connection may write (a slow request in between).
  {
    SQLite::Database other(path.string(), SQLite::OPEN_READWRITE);
    other.exec("INSERT INTO t (v) VALUES ('other')");
  }
  tx.begin();
  write("c");
  tx.commit();
  EXPECT_EQ(committed(), "a,b,other,c");
}

TEST_F(TransactionTest, JoinedLeavesTheCallerToDecide) {
  con.exec("BEGIN");
  write("caller");
  failing([&] {
    Transaction tx(con);
    EXPECT_TRUE(tx.joined());
    write("ours");
    tx.checkpoint();
    tx.commit();
    EXPECT_TRUE(in_transaction(con));
  });
  // Nothing committed nor rolled back on our side: the caller's transaction is still open.
  EXPECT_TRUE(in_transaction(con));
  EXPECT_EQ(committed(), "");
  con.exec("ROLLBACK");
  EXPECT_EQ(committed(), "");
}

TEST_F(TransactionTest, CommitCallersKeepsTheCallersWritesAndOwnsTheRest) {
  con.exec("BEGIN");
  write("caller");
  failing([&] {
    Transaction tx(con, Open::commit_callers);
    EXPECT_FALSE(tx.joined());
    EXPECT_EQ(committed(), "caller");
    write("ours");
  });
  EXPECT_FALSE(in_transaction(con));
  EXPECT_EQ(committed(), "caller");
}

}  // namespace
}  // namespace telvane::store
