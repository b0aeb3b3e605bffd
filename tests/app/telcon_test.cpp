// The console program run for real: exit statuses, printed lines and files.
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "kit/isolated_program.h"
#include "kit/run_program.h"
#include "kit/temp_dir.h"
#include "store/db.h"
#include "store/paths.h"
#include "util/dates.h"

namespace telvane::testing {
namespace {

using kit::dead_pid;
using kit::finish_program;
using kit::Program;
using kit::ProgramResult;
using kit::read_file;
using kit::run_program;
using kit::start_program;

// Starts the built console program, and the windowed one where its path is defined, as child
// processes in a temporary home, then judges them by exit status, printed text and files left
// behind. The fixture prepares the home and the program's environment; a test may plant a settings
// file, a lock or a damaged ledger before it calls run(). Three outcomes are kept apart: a usage
// error exits with 2, an orderly stop exits with 1 and leaves no crash record, and an unexpected
// failure exits with 1 and writes one. Many tests also check that the lock file is gone
// afterwards.
const char* const kLockMessage = "이미 실행 중입니다 (PID {}). 중복 실행을 막았습니다.";

std::string lock_message(long pid) {
  std::string m = kLockMessage;
  // Swaps the two characters of the placeholder for the number and adds the line end, so the
  // result can be compared with the whole of standard error.
  return m.replace(m.find("{}"), 2, std::to_string(pid)) + "\n";
}

// "===== YYYY-MM-DD HH:MM:SS 프로그램 0.11.1 ====="
bool is_crash_header(const std::string& line) {
  const std::string head = "===== ", tail = " 프로그램 0.11.1 =====";
  // Sizes are in bytes, and each Korean letter takes three in UTF-8: 6 + 19 + 26 = 51. Checking
  // the length first keeps the offsets used below inside the line.
  if (line.size() != head.size() + 19 + tail.size()) return false;
  if (line.compare(0, head.size(), head) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  const std::string stamp = line.substr(head.size(), 19);
  const std::string shape = "dddd-dd-dd dd:dd:dd";
  // A 'd' stands for any digit and other characters for themselves, so this checks the shape of
  // the time and not its value. The cast is needed because isdigit is undefined for a negative
  // char.
  for (size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(stamp[i])) : stamp[i] != shape[i])
      return false;
  return true;
}

class TelconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.path();
    home = root / "home";
    // Only the home itself is made, so tests can see which folders the program adds. The scratch
    // folder for captured output lies beside it, not inside.
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(root / "scratch");
    telcon = kit::isolated_program(TELCON_PATH, home);
  }

  ProgramResult run(const std::vector<std::string>& args) {
    return run_program(telcon, args, root / "scratch");
  }
  void write_env(const std::string& text) { std::ofstream(home / ".env", std::ios::binary) << text; }
  std::filesystem::path lock_path() const { return home / "data" / "run.lock"; }
  void write_lock(const std::string& text) {
    std::filesystem::create_directories(home / "data");
    std::ofstream(lock_path(), std::ios::binary) << text;
  }
  std::vector<std::filesystem::path> crash_records() const {
    std::vector<std::filesystem::path> out;
    // Iterating over a missing folder would throw, and a run that stops early may not have made
    // the log folder; that counts as no records.
    if (!std::filesystem::exists(home / "logs")) return out;
    for (const auto& e : std::filesystem::directory_iterator(home / "logs"))
      if (e.path().filename().string().rfind("crash_", 0) == 0) out.push_back(e.path());
    return out;
  }

  kit::TempDir tmp;
  std::filesystem::path root, home;
  Program telcon;
};

TEST_F(TelconTest, VersionPrintsAloneAndOpensTheDayLog) {
  auto r = run({"version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "0.11.1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::filesystem::exists(home / "logs" / (util::today() + ".log")));
  // Even a command that needs no ledger makes the working folders.
  for (const char* dir : {"data", "input/처리완료", "output", "public_data/처리완료"})
    EXPECT_TRUE(std::filesystem::is_directory(home / store::u8path(dir))) << dir;
}

TEST_F(TelconTest, StatsOnFreshHomeCreatesTheLedger) {
  auto r = run({"stats"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "오늘까지 확인 예정(가벼운 확인): 0\n정밀 조회 대기: 0\n공공데이터 적재 건수: 0\n");
  SQLite::Database db((home / "data" / "companies.db").string());
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM pragma_table_info('companies')").getInt(), 45);
  EXPECT_FALSE(std::filesystem::exists(lock_path()));
}

TEST_F(TelconTest, UsageAndParseErrors) {
  // The list covers no command, an unknown command, a value of the wrong kind, a missing value or
  // argument, a choice that is not offered and an unknown option.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"bogus"},
      {"run", "--light", "many"},
      {"run", "--light"},
      {"requeue"},
      {"requeue", "5", "--order", "random"},
      {"apply-review"},
      {"diagnose"},
      {"redo"},
      {"stats", "--unknown"},
  };
  for (const auto& args : bad) {
    auto r = run(args);
    std::string shown = args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : "");
    EXPECT_EQ(r.exit_code, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_NE(r.err.find("Usage"), std::string::npos) << shown;
  }
  EXPECT_FALSE(std::filesystem::exists(home / "data")) << "a parse error comes before any folder is made";
}

TEST_F(TelconTest, HelpListsCommandsInOrder) {
  auto r = run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Telvane 도구 (고객 PC 프로그램)"), std::string::npos);
  size_t at = 0;
  for (const char* c :
       {"check", "run", "import", "public", "export", "apply-review", "stats", "update", "version", "report",
        "feedback", "verify", "redo", "requeue", "recheck", "source-scan", "compare", "diagnose"}) {
    // Each search starts after the previous hit, so a command out of order is not found. The line
    // break and spaces around the name keep "check" from matching inside "recheck".
    size_t found = r.out.find(std::string("\n  ") + c + " ", at);
    ASSERT_NE(found, std::string::npos) << c;
    at = found + 1;
  }
  auto sub = run({"requeue", "--help"});
  EXPECT_EQ(sub.exit_code, 0);
  EXPECT_NE(sub.out.find("마지막 검색(네이버·구글) 후 지나야 하는 일수 (기본: .env의 SEARCH_MIN_DAYS, 30)"),
            std::string::npos);
}

TEST_F(TelconTest, LiveHolderStopsLedgerCommandsButNotLockFreeOnes) {
  // The test's own process is certain to be alive while the program runs, so its PID makes a lock
  // that must be respected.
  const long holder = ::getpid();
  write_lock(std::to_string(holder));
  auto r = run({"stats"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, lock_message(holder));
  // A refused run must leave the other holder's lock as it was; removing it would let a third
  // program in.
  EXPECT_EQ(read_file(lock_path()), std::to_string(holder));
  EXPECT_TRUE(crash_records().empty());

  auto v = run({"version"});
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_EQ(v.out, "0.11.1\n");
  EXPECT_EQ(read_file(lock_path()), std::to_string(holder));
}

TEST_F(TelconTest, StaleLocksAreTakenOver) {
  const std::string dead = std::to_string(dead_pid());
  // A lock counts as stale when its text is no usable PID or names a process that is gone. "12x"
  // is not read as 12, and a line end after the number makes no difference.
  for (const std::string& text : std::vector<std::string>{"0", "", "  \n", "abc", "12x", dead, dead + "\n"}) {
    write_lock(text);
    auto r = run({"stats"});
    EXPECT_EQ(r.exit_code, 0) << "lock text '" << text << "': " << r.err;
    EXPECT_FALSE(std::filesystem::exists(lock_path())) << text;
  }
}

TEST_F(TelconTest, LockIsRemovedOnEveryExitPath) {
  std::filesystem::create_directories(home / "data");
  const auto ledger = home / "data" / "companies.db";
  std::ofstream(ledger) << "not a ledger";
  // The ledger is a plain text file here. The program reports that and stops by itself, so there
  // is an exit status of 1 but no crash record.
  auto stop = run({"stats"});  // orderly stop inside the lock
  EXPECT_EQ(stop.exit_code, 1);
  EXPECT_FALSE(std::filesystem::exists(lock_path()));
  EXPECT_TRUE(crash_records().empty());

  // The text file has to go first, or SQLite would open it instead of starting a new database.
  std::filesystem::remove(ledger);
  {
    // A database whose companies table is of no shape this program knows: refused untouched.
    SQLite::Database odd(ledger.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    odd.exec("CREATE TABLE companies (id INTEGER PRIMARY KEY)");
  }
  auto foreign = run({"stats"});
  EXPECT_EQ(foreign.exit_code, 1);
  EXPECT_EQ(foreign.err.rfind("[장부 오류] 이 파일은 이 프로그램의 장부가 아닙니다", 0), 0u) << foreign.err;
  EXPECT_FALSE(std::filesystem::exists(lock_path()));
  EXPECT_TRUE(crash_records().empty());

  std::filesystem::remove(ledger);
  {
    // A table where the ledger keeps an index: an unexpected failure.
    SQLite::Database odd(ledger.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // SQLite keeps tables and indexes under one set of names, so with this table present an index
    // of the same name cannot be created.
    odd.exec("CREATE TABLE idx_companies_due (x)");
  }
  auto crash = run({"stats"});
  EXPECT_EQ(crash.exit_code, 1);
  EXPECT_FALSE(std::filesystem::exists(lock_path()));
  // The two orderly stops above left no record, so the single one comes from this run.
  EXPECT_EQ(crash_records().size(), 1u);
}

TEST_F(TelconTest, SettingsErrorIsAnOrderlyStop) {
  // The value is checked when the settings are read, so even stats, which only counts ledger rows,
  // stops on it.
  write_env("NAVER_RPS=fast\n");
  auto r = run({"stats"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "[설정 오류] NAVER_RPS 값은 숫자여야 합니다: 'fast'\n");
  EXPECT_TRUE(crash_records().empty());
}

TEST_F(TelconTest, EnvironmentBeatsTheSettingsFile) {
  write_env("NAVER_RPS=fast\n");
  // The environment value replaces the one in the file before the number is checked; otherwise
  // "fast" would stop this run.
  telcon.env["NAVER_RPS"] = "3";
  EXPECT_EQ(run({"version"}).exit_code, 0);
}

TEST_F(TelconTest, BrokenLedgerIsNamedAndLeftAlone) {
  std::filesystem::create_directories(home / "data");
  // The text begins almost like a real database, whose first bytes read "SQLite format 3", and is
  // longer than the 100-byte file header, so it is not refused just for being short.
  const std::string junk = "SQLite format 2 -- certainly not a ledger" + std::string(3000, '!');
  std::ofstream(home / "data" / "companies.db", std::ios::binary) << junk;
  auto r = run({"stats"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find((home / "data" / "companies.db").string()), std::string::npos) << r.err;
  // The C++ runtime prints this word when an exception is not caught, so its absence shows the
  // error was handled.
  EXPECT_EQ(r.err.find("terminate"), std::string::npos);
  EXPECT_EQ(read_file(home / "data" / "companies.db"), junk);
  EXPECT_TRUE(crash_records().empty());
}

TEST_F(TelconTest, ExportIntoAFolderThatCannotBeMadeIsAnOrderlyStop) {
  // A plain file stands where the export needs a folder, so the folder cannot be made, whatever
  // rights the user has.
  std::ofstream(root / "blocker") << "x";
  const std::string folder = (root / "blocker").string();
  struct Case {
    std::vector<std::string> args;
    std::string file;
  };
  // The workbook and the CRM file are both tried, since each must name the folder and the file in
  // the same words.
  const Case cases[] = {{{"export", "--out", folder + "/장부.xlsx"}, "장부.xlsx"},
                        {{"export", "--crm", "--out", folder + "/crm.csv"}, "crm.csv"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("'" + folder + "' 폴더에 파일 '" + c.file + "'을(를) 저장할 수 없습니다"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Thrown at"), std::string::npos) << r.err;
    EXPECT_TRUE(crash_records().empty());
    EXPECT_FALSE(std::filesystem::exists(lock_path()));
  }
}

TEST_F(TelconTest, UnexpectedFailureWritesCrashRecord) {
  // A data folder that is a file cannot be created: no orderly stop covers that.
  std::ofstream(home / "blocker") << "x";
  write_env("DATA_DIR=blocker/data\n");
  auto r = run({"stats"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(r.err.empty());
  auto records = crash_records();
  ASSERT_EQ(records.size(), 1u);
  // The file name uses the day without dashes: 2026-01-05 gives crash_20260105.log.
  std::string stamp = util::today();
  std::erase(stamp, '-');
  EXPECT_EQ(records[0].filename().string(), "crash_" + stamp + ".log");
  std::string text = read_file(records[0]);
  ASSERT_GT(text.size(), 2u);
  // A record opens with an empty line, so the header lies between the first and second line
  // breaks. With the second at position 52, the length passed is 52 - 1 = 51, the size
  // is_crash_header() expects.
  EXPECT_EQ(text[0], '\n');
  EXPECT_TRUE(is_crash_header(text.substr(1, text.find('\n', 1) - 1))) << text;
  EXPECT_NE(text.find("filesystem"), std::string::npos) << text;

  run({"stats"});  // appended, not replaced
  std::string twice = read_file(records[0]);
  EXPECT_GT(twice.size(), text.size());
  // The first record must still stand unchanged at the start of the file, with the new one after
  // it. Both runs have to fall on the same day to share the file.
  EXPECT_EQ(twice.substr(0, text.size()), text);
}

TEST_F(TelconTest, ManyStartedTogetherAgainstAStaleLock) {
  write_lock(std::to_string(dead_pid()));
  std::filesystem::create_directories(root / "scratch");
  { auto warm = run({"stats"}); }  // ledger made once, so every racer does the same work
  // The warm-up run took over the first stale lock and removed it, so another is needed for the
  // racers to compete for.
  write_lock(std::to_string(dead_pid()));
  const int n = 16;
  std::vector<kit::StartedProgram> racers;
  // All sixteen are started before the first is waited for, so they overlap. Each has its own pair
  // of output files, o0 and e0 up to o15 and e15, so none overwrites another's text.
  for (int i = 0; i < n; ++i)
    racers.push_back(start_program(
        telcon, {"stats"},
        {root / "scratch" / ("o" + std::to_string(i)), root / "scratch" / ("e" + std::to_string(i))}));
  int ok = 0;
  for (int i = 0; i < n; ++i) {
    auto r = finish_program(racers[i]);
    // How many succeed depends on timing, because a racer that starts after another has finished
    // finds the lock free. A racer must therefore either do the whole job or be refused with the
    // lock message.
    if (r.exit_code == 0) {
      ++ok;
      EXPECT_EQ(r.out, "오늘까지 확인 예정(가벼운 확인): 0\n정밀 조회 대기: 0\n공공데이터 적재 건수: 0\n");
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_NE(r.err.find("중복 실행을 막았습니다."), std::string::npos) << r.err;
    }
  }
  // At least one must get through: a stale lock may not shut out all of them.
  EXPECT_GE(ok, 1);
  EXPECT_FALSE(std::filesystem::exists(lock_path()));
  EXPECT_TRUE(crash_records().empty());
}

#ifdef TELVANE_GUI_PATH
TEST_F(TelconTest, WindowedProgramRunsCommandsWithoutAWindow) {
  Program gui = telcon;
  gui.executable = TELVANE_GUI_PATH;
  // With no display and no Qt platform named, these runs must do their work without relying on a
  // window.
  gui.unset.insert(gui.unset.end(), {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
  auto r = run_program(gui, {"version"}, root / "scratch");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "0.11.1\n");
  auto s = run_program(gui, {"stats"}, root / "scratch");
  EXPECT_EQ(s.exit_code, 0) << s.err;
  EXPECT_NE(s.out.find("정밀 조회 대기: 0"), std::string::npos);
  // A command never reaches the window, even when a display and the close hook are there.
  gui.env["QT_QPA_PLATFORM"] = "offscreen";
  gui.env["TELVANE_CLOSE_WINDOW_AFTER_SHOW"] = "1";
  auto v = run_program(gui, {"version"}, root / "scratch");
  EXPECT_EQ(v.exit_code, 0) << v.err;
  EXPECT_EQ(v.out, "0.11.1\n");
  // The scheduled form: the daily run's own result (here: keys missing), never the window.
  std::filesystem::remove_all(home / "logs");
  gui.unset.insert(gui.unset.end(), {"NAVER_CLIENT_ID", "NAVER_CLIENT_SECRET"});
  auto run = run_program(gui, {"run", "--light", "0"}, root / "scratch");
  // This is the line printed when the window opens, as the next test shows, so its absence means
  // the command was run instead.
  EXPECT_EQ(run.out.find("Telvane 0.11.1"), std::string::npos) << run.out;
  EXPECT_TRUE(std::filesystem::exists(home / "logs" / (util::today() + ".log")));
}

TEST_F(TelconTest, WindowedProgramWithoutACommandOpensTheWindow) {
  Program gui = telcon;
  gui.executable = TELVANE_GUI_PATH;
  // Qt's offscreen platform needs no display, and the variable below closes the window once shown,
  // so the child process ends by itself.
  gui.env["QT_QPA_PLATFORM"] = "offscreen";
  gui.env["TELVANE_CLOSE_WINDOW_AFTER_SHOW"] = "1";
  // None of these begins with a command name. An option in first place, even --help, opens the
  // window, and so does "--light 0" without "run" before it.
  const std::vector<std::vector<std::string>> window_lines = {{}, {"--help"}, {"-x"}, {"--light", "0"}};
  for (const auto& args : window_lines) {
    const std::string shown = args.empty() ? "(none)" : args[0];
    auto r = run_program(gui, args, root / "scratch");
    EXPECT_EQ(r.exit_code, 0) << shown << ": " << r.err;
    EXPECT_EQ(r.out, "Telvane 0.11.1\n") << shown;  // the window's title, not help or a command's lines
    // No command ran: the dispatcher would have written the day log and opened the ledger. (The
    // window itself makes the folders, and only reads a ledger that is there.)
    EXPECT_FALSE(std::filesystem::exists(home / "logs" / (util::today() + ".log"))) << shown;
    EXPECT_FALSE(std::filesystem::exists(home / "data" / "companies.db")) << shown;
  }
}
#endif

}  // namespace
}  // namespace telvane::testing
