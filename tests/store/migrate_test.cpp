// Migration from older installs: what is copied, what is left out, and that the old install
// is never changed; a ledger in use is copied whole through the online backup.
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <chrono>
#include <fstream>

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "store/db.h"
#include "store/migrate.h"
#include "store/paths.h"

namespace telvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every file below a folder with a digest of its bytes, to show a folder was left as it was.
// SQLite's shared-memory index (-shm) is rewritten by every reader and is not the ledger's content.
std::map<std::string, std::size_t> snapshot(const fs::path& dir) {
  std::map<std::string, std::size_t> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string name = fs::relative(e.path(), dir).string();
    if (name.size() > 4 && name.substr(name.size() - 4) == "-shm") {
      out[name] = 0;
      continue;
    }
    out[name] = std::hash<std::string>{}(kit::read_file(e.path()));
  }
  return out;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

int company_count(const fs::path& db) {
  SQLite::Database d(db.string(), SQLite::OPEN_READONLY);
  return d.execAndGet("SELECT COUNT(*) FROM companies").getInt();
}

class MigrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = tmp / "home";
    old = tmp / "old";
    fs::create_directories(home);
    fs::create_directories(old);
    env.set("TELVANE_HOME", home.string());
    env.unset("TELVANE_LEGACY_DIR");
  }
  void make_ledger(const fs::path& db, int rows) {
    auto ledger = store::connect(db);
    for (int i = 0; i < rows; ++i)
      ledger.exec("INSERT INTO companies(name, name_norm, first_seen, next_check) VALUES ('회사" +
                  std::to_string(i) + "', 'n" + std::to_string(i) + "', '2026-01-01', '2026-01-01')");
  }

  kit::TempDir tmp;
  kit::ScopedEnv env;
  fs::path home, old;
};

TEST_F(MigrateTest, OldInstallIsOfferedOnlyWhileThePerUserFolderHasNoSettings) {
  EXPECT_EQ(store::legacy_dir(), std::nullopt);  // no candidate holds a .env here
  env.set("TELVANE_LEGACY_DIR", "");
  EXPECT_EQ(store::legacy_dir(), std::nullopt);
  env.set("TELVANE_LEGACY_DIR", old.string());
  EXPECT_EQ(store::legacy_dir(), std::nullopt);  // no .env there yet
  write(old / ".env", "NAVER_CLIENT_ID=x\n");
  EXPECT_EQ(store::legacy_dir(), old);
  EXPECT_EQ(store::needs_migration(), old);
  write(home / ".env", "");
  EXPECT_EQ(store::needs_migration(), std::nullopt);
  EXPECT_EQ(store::legacy_dir(), old);

  // The per-user folder itself, however it is written, is never an old install.
  std::error_code link_error;
  fs::create_symlink(home, tmp / "link", link_error);
#ifdef _WIN32
  // Symbolic links need a privilege on Windows, and Wine makes none.
  if (link_error) GTEST_SKIP() << "no symbolic link here: " << link_error.message();
#endif
  ASSERT_FALSE(link_error) << link_error.message();
  for (const fs::path& same : {home, tmp / "old" / ".." / "home", tmp / "link"}) {
    env.set("TELVANE_LEGACY_DIR", same.string());
    EXPECT_EQ(store::legacy_dir(), std::nullopt) << same;
  }
}

TEST_F(MigrateTest, CopiesSettingsLedgerAndListsAndLeavesTheOldInstallAlone) {
  write(old / ".env", "\xEF\xBB\xBF# 예전 설정\nNAVER_CLIENT_ID=abc\nDATA_DIR=\n");
  make_ledger(old / "data" / "companies.db", 3);
  write(old / "data" / "companies.db-wal", "stale");
  write(old / "data" / "companies.db-shm", "stale");
  write(old / "data" / "other-wal", "x");
  write(old / "data" / "run.lock", "4242");
  write(old / "data" / "work_moved.txt", "C:\\old\\output\n3\n");
  write(old / "data" / "backups" / "2025.db.bak", "b");
  write(old / "input" / "20261015_명단.xlsx", "list");
  fs::create_directories(old / "public_data");  // empty: not copied
  const auto stamp = fs::last_write_time(old / "data" / "work_moved.txt") - std::chrono::hours(24 * 40);
  fs::last_write_time(old / "data" / "work_moved.txt", stamp);
  fs::permissions(old / "data" / "work_moved.txt", fs::perms::owner_read | fs::perms::owner_write);
  write(home / "data" / "backups" / "mine.txt", "kept");  // merged into, not replaced
  const auto before = snapshot(old);

  const auto labels = store::migrate(old, home);
  EXPECT_THAT(labels, ElementsAre("설정(.env)", "장부(data)", "넣어 둔 명단(input)"));
  EXPECT_EQ(kit::read_file(home / ".env"), "# 예전 설정\nNAVER_CLIENT_ID=abc\nDATA_DIR=\n");
  EXPECT_THAT(names_in(home / "data"), ElementsAre("backups", "companies.db", "work_moved.txt"));
  EXPECT_EQ(company_count(home / "data" / "companies.db"), 3);
  EXPECT_THAT(names_in(home / "data" / "backups"), ElementsAre("2025.db.bak", "mine.txt"));
  EXPECT_EQ(fs::last_write_time(home / "data" / "work_moved.txt"), stamp);
#ifndef _WIN32  // Windows files carry no owner-only mode bits
  EXPECT_EQ(fs::status(home / "data" / "work_moved.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_EQ(kit::read_file(home / "input" / "20261015_명단.xlsx"), "list");
  EXPECT_FALSE(fs::exists(home / "public_data"));
  EXPECT_EQ(snapshot(old), before);
}

TEST_F(MigrateTest, FoldersOutsideTheOldInstallAreNotCopied) {
  write(old / "data" / "companies.db", "");
  write(old / "lists" / "a.xlsx", "a");
  write(old / store::u8path("공공") / "p.csv", "p");  // UTF-8, as the settings file names it
  write(tmp / "outside" / "secret.txt", "s");
  struct Case {
    std::string env;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {"DATA_DIR=D:\\db\n", {"설정(.env)"}},
      {"DATA_DIR=" + (old / "data").string() + "\n", {"설정(.env)"}},
      {"DATA_DIR=\\\\server\\share\n", {"설정(.env)"}},
      {"DATA_DIR=../outside\n", {"설정(.env)"}},
      {"DATA_DIR=nowhere\nINPUT_DIR=lists\nPUBLIC_DATA_DIR=공공\n",
       {"설정(.env)", "넣어 둔 명단(input)", "공공데이터"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    kit::TempDir target;
    write(old / ".env", c.env);
    EXPECT_EQ(store::migrate(old, target.path()), c.labels);
    EXPECT_FALSE(fs::exists(target / "data"));
    EXPECT_FALSE(fs::exists(target.path().parent_path() / "outside"));
  }
}

TEST_F(MigrateTest, AMissingOldSettingsFileFails) {
  write(old / "data" / "x.txt", "x");
  EXPECT_THROW(store::migrate(old, home), std::runtime_error);
  EXPECT_FALSE(fs::exists(home / ".env"));
  EXPECT_FALSE(fs::exists(home / "data"));
}

#ifndef _WIN32  // the other process is a forked copy of this one
// A ledger held open by another process, its new rows only in the write-ahead log, is copied
// with those rows; the old files are not touched.
TEST_F(MigrateTest, ALedgerInUseIsCopiedWithItsWriteAheadLog) {
  const fs::path db = old / "data" / "companies.db";
  make_ledger(db, 2);
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      SQLite::Database d(db.string(), SQLite::OPEN_READWRITE);
      d.exec("PRAGMA wal_autocheckpoint=0");
      for (int i = 0; i < 50; ++i)
        d.exec("INSERT INTO companies(name, name_norm, first_seen, next_check) VALUES ('새" +
               std::to_string(i) + "', 'w" + std::to_string(i) + "', '2026-01-01', '2026-01-01')");
      char c = 'r';
      (void)::write(ready[1], &c, 1);
      (void)::read(done[0], &c, 1);  // holds the connection open until the copy is made
      ::_exit(0);                    // no close: the log stays as a running program leaves it
    } catch (...) {
    }
    ::_exit(1);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_GT(fs::file_size(fs::path(db.string() + "-wal")), 0u);
  // The main file alone still lacks the new rows.
  write(tmp / "main_only" / "companies.db", kit::read_file(db));
  EXPECT_EQ(company_count(tmp / "main_only" / "companies.db"), 2);

  const auto before = snapshot(old / "data");
  write(old / ".env", "");
  const auto labels = store::migrate(old, home);
  const auto target_files = names_in(home / "data");
  (void)::write(done[1], &c, 1);
  int status = 0;
  ::waitpid(child, &status, 0);

  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_THAT(labels, ElementsAre("설정(.env)", "장부(data)"));
  EXPECT_THAT(target_files, ElementsAre("companies.db"));
  EXPECT_EQ(snapshot(old / "data"), before);
  EXPECT_EQ(company_count(home / "data" / "companies.db"), 52);
}
#endif

class OldWorkFilesTest : public MigrateTest {
 protected:
  void SetUp() override {
    MigrateTest::SetUp();
    config.output_dir = tmp / "work" / "결과";
    config.input_dir = tmp / "work" / "명단";
    config.data_dir = home / "data";
  }
  store::Config config;
};

TEST_F(OldWorkFilesTest, CopiesOncePerOutputFolderAndNeverOverwrites) {
  write(home / "output" / "2026-10-01_연락처조회결과.xlsx", "r1");
  write(home / "output" / "old" / "2025.xlsx", "r2");
  write(home / "input" / "명단.xlsx", "l1");
  write(config.output_dir / "old" / "2025.xlsx", "newer");
  const auto stamp = fs::last_write_time(home / "input" / "명단.xlsx") - std::chrono::hours(24 * 400);
  fs::last_write_time(home / "input" / "명단.xlsx", stamp);

  EXPECT_EQ(store::move_old_work_files(config), 2);
  EXPECT_EQ(kit::read_file(config.output_dir / "2026-10-01_연락처조회결과.xlsx"), "r1");
  EXPECT_EQ(kit::read_file(config.output_dir / "old" / "2025.xlsx"), "newer");
  EXPECT_EQ(kit::read_file(config.input_dir / "명단.xlsx"), "l1");
  EXPECT_EQ(fs::last_write_time(config.input_dir / "명단.xlsx"), stamp);
  EXPECT_EQ(kit::read_file(home / "data" / "work_moved.txt"), config.output_dir.string() + "\n2\n");
  EXPECT_TRUE(fs::exists(home / "output" / "old" / "2025.xlsx"));  // the old files stay

  // Same output folder: nothing is done, not even a deleted copy restored.
  fs::remove(config.input_dir / "명단.xlsx");
  EXPECT_EQ(store::move_old_work_files(config), 0);
  EXPECT_FALSE(fs::exists(config.input_dir / "명단.xlsx"));

  // A new output folder: the copy runs again, skipping what is already there.
  config.output_dir = tmp / "elsewhere" / "결과";
  write(config.output_dir / "2026-10-01_연락처조회결과.xlsx", "already");
  EXPECT_EQ(store::move_old_work_files(config), 2);  // old/2025.xlsx and the list deleted above
  EXPECT_EQ(kit::read_file(config.output_dir / "2026-10-01_연락처조회결과.xlsx"), "already");
  EXPECT_EQ(kit::read_file(config.output_dir / "old" / "2025.xlsx"), "r2");
  EXPECT_EQ(kit::read_file(home / "data" / "work_moved.txt"), config.output_dir.string() + "\n2\n");
}

TEST_F(OldWorkFilesTest, NothingOldMeansNoMarker) {
  EXPECT_EQ(store::move_old_work_files(config), 0);
  EXPECT_TRUE(fs::is_directory(home / "data"));
  EXPECT_FALSE(fs::exists(home / "data" / "work_moved.txt"));

  // The old folders being the new ones (the development layout) is nothing old either.
  write(home / "output" / "a.xlsx", "a");
  config.output_dir = home / "output";
  config.input_dir = home / "input";
  EXPECT_EQ(store::move_old_work_files(config), 0);
  EXPECT_FALSE(fs::exists(home / "data" / "work_moved.txt"));
}

TEST_F(OldWorkFilesTest, ANewFolderInsideTheOldOneIsNotCopiedIntoItself) {
  write(home / "output" / "a.xlsx", "a");
  config.output_dir = home / "output" / "결과";
  write(config.output_dir / "b.xlsx", "b");
  EXPECT_EQ(store::move_old_work_files(config), 1);
  EXPECT_THAT(names_in(config.output_dir), ElementsAre("a.xlsx", "b.xlsx"));
}

TEST_F(OldWorkFilesTest, AnUnreadableMarkerCountsAsAbsent) {
  write(home / "output" / "a.xlsx", "a");
  fs::create_directories(home / "data" / "work_moved.txt");  // a folder where the marker should be
  EXPECT_EQ(store::move_old_work_files(config), 1);
  EXPECT_TRUE(fs::exists(config.output_dir / "a.xlsx"));
}

}  // namespace
}  // namespace telvane::testing
