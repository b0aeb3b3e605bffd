// Output files appear under their final name only when complete: a failed write (a full disk,
// an unwritable folder, an abandoned writer) leaves the old file as it was and no temporary file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "kit/run_program.h"
#include "kit/temp_dir.h"
#include "platform/process.h"
#include "sheets/csv.h"
#include "sheets/output_file.h"
#include "sheets/result_writer.h"

namespace telvane::sheets {
namespace {

namespace fs = std::filesystem;

// Sorted because a directory is listed in no particular order, and the tests compare the whole
// list.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

#ifndef _WIN32  // file-size limits and mounts are Linux's
// Files of this process may grow to `bytes` at most while it lives, as on a nearly full disk.
// libxlsxwriter does not see failed writes of its own scratch files, so this serves the CSV
// writer only; workbooks get a real small disk below.
class FileSizeCap {
 public:
  // The limit and the signal handler belong to the whole process, so anything else that writes a
  // file meanwhile is capped too.
  explicit FileSizeCap(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // Must come before the limit is lowered: the default action of SIGXFSZ ends the process. When
    // it is ignored, the write fails with an error that the writer can report.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit cap = saved_;
    // Only the soft limit is lowered. A process without special rights could not raise the hard
    // one again.
    cap.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &cap);
  }
  // Undone in reverse: the limit is lifted first, so the signal is not live again while the cap
  // still holds.
  ~FileSizeCap() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

// A 256 KB memory file system mounted on a fresh folder; unmounted at the end. Mounting needs
// the right to do so: without it `ok()` is false.
class SmallDisk {
 public:
  SmallDisk() {
    dir_ = tmp_.path() / "disk";
    fs::create_directories(dir_);
    // A refused mount is only noted, so that the test can skip itself instead of failing.
    ok_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  // Runs before the members are destroyed, so the disk is gone when tmp_ deletes its folder. Files
  // on it must be closed by then, or the unmount fails as busy.
  ~SmallDisk() {
    if (ok_) ::umount(dir_.c_str());
  }
  bool ok() const { return ok_; }
  const fs::path& path() const { return dir_; }

 private:
  kit::TempDir tmp_;
  fs::path dir_;
  bool ok_ = false;
};
#endif

// Text that does not compress away, so that the written file really is large.
std::string noise(std::size_t seed, std::size_t n) {
  // A linear congruential generator: the same seed gives the same text, and unsigned overflow
  // wraps by definition. The top five bits are used because the low ones repeat after short
  // periods; they give 0 to 31, and 26 to 31 fold back onto a to f.
  std::string out;
  std::uint64_t x = seed * 6364136223846793005ull + 1442695040888963407ull;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    out += static_cast<char>('a' + (x >> 59) % 26);
  }
  return out;
}

// Hides the different writer interfaces behind one call, so that the same failure tests run on
// each kind of output. The row count sets the size of the file.
struct Writer {
  const char* what;
  const char* file;
  std::function<void(const fs::path&, std::size_t rows)> write;
};

// The CSV writer must stay last: the file-size test picks it with back().
std::vector<Writer> writers() {
  return {
      {"daily workbook", "2026-11-02_연락처조회결과.xlsx",
       [](const fs::path& p, std::size_t rows) {
         DailyWorkbook day;
         for (std::size_t i = 0; i < rows; ++i) {
           FoundRow r;
           r.id = static_cast<std::int64_t>(i + 1);
           r.name = "업체" + std::to_string(i) + noise(i, 200);
           // The remainder keeps the last part at four digits, from 1000 to 9999.
           r.phone = "02-555-" + std::to_string(1000 + i % 9000);
           day.found.push_back(r);
         }
         day.summary = {{"실행일", std::string("2026-11-02")}};
         write_daily_result(p, day);
       }},
      {"ledger export", "업체장부.xlsx",
       [](const fs::path& p, std::size_t rows) {
         ExportWriter w(p, true);
         for (std::size_t i = 0; i < rows; ++i) {
           ExportRow r;
           r.name = "업체" + std::to_string(i) + noise(i, 200);
           r.id = static_cast<std::int64_t>(i);
           w.add(r);
         }
         // Closing is what puts the finished file under its final name; without it the old file
         // would stay.
         w.close();
       }},
      {"csv export", "통화기록.csv",
       [](const fs::path& p, std::size_t rows) {
         CsvWriter w(p);
         for (std::size_t i = 0; i < rows; ++i) w.write_row({"업체" + std::to_string(i), noise(i, 200)});
         w.close();
       }},
  };
}

#ifndef _WIN32
// The message has to name the folder and the cause, as the user can only act on those.
void expect_full_disk_message(const std::runtime_error& e, const fs::path& folder) {
  const std::string m = e.what();
  EXPECT_NE(m.find("'" + folder.string() + "' 폴더"), std::string::npos) << m;
  EXPECT_NE(m.find("디스크 공간이 부족합니다"), std::string::npos) << m;
}

TEST(OutputFile, FullDiskKeepsTheOldFileAndLeavesNoTemporaryFile) {
  SmallDisk disk;
  if (!disk.ok()) GTEST_SKIP() << "no right to mount a small disk here";
  for (const auto& w : writers()) {
    SCOPED_TRACE(w.what);
    const fs::path target = disk.path() / fs::u8path(w.file);
    // Three rows fit easily and leave an old file whose bytes the failed write must not change.
    w.write(target, 3);
    const std::string before = kit::read_file(target);
    ASSERT_FALSE(before.empty());
    try {
      // 5000 rows carry 1,000,000 letters of noise. At about 4.6 bits a letter they still need
      // some 580 KB when packed, more than twice the 256 KB of the disk.
      w.write(target, 5000);
      FAIL() << "a write beyond the space left must fail";
    } catch (const std::runtime_error& e) {
      expect_full_disk_message(e, disk.path());
    }
    EXPECT_EQ(kit::read_file(target), before);
    EXPECT_EQ(names_in(disk.path()), std::vector<std::string>{fs::u8path(w.file).string()});
    // Gives the next writer the whole disk again, so its small first file is sure to fit.
    fs::remove(target);
  }
}

TEST(OutputFile, CsvBeyondTheFileSizeLimitKeepsTheOldFile) {
  kit::TempDir dir;
  const Writer w = writers().back();
  const fs::path target = dir.path() / fs::u8path(w.file);
  w.write(target, 3);
  const std::string before = kit::read_file(target);
  try {
    // The cap ends with the try block, before the handler runs, so the checks that follow are not
    // limited. Three rows stay far below 65,536 bytes, while 5000 need over a million.
    FileSizeCap cap(64 * 1024);
    w.write(target, 5000);
    FAIL() << "a write beyond the limit must fail";
  } catch (const std::runtime_error& e) {
    expect_full_disk_message(e, dir.path());
  }
  EXPECT_EQ(kit::read_file(target), before);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{fs::u8path(w.file).string()});
}
#endif

TEST(OutputFile, FolderThatCannotBeMadeIsNamed) {
  for (const auto& w : writers()) {
    SCOPED_TRACE(w.what);
    kit::TempDir dir;
    // A plain file takes the place of the parent folder. Unlike missing permissions, this stops
    // even a privileged user from making the folder below it.
    std::ofstream(dir / "결과") << "a file, not a folder";
    const fs::path target = dir.path() / fs::u8path("결과") / "sub" / fs::u8path(w.file);
    try {
      w.write(target, 2);
      FAIL() << "the folder cannot exist";
    } catch (const OutputError& e) {
      const std::string m = e.what();
      // The message must name the full folder that was wanted, down to sub, and not just the part
      // that is in the way.
      EXPECT_NE(m.find("'" + (dir.path() / fs::u8path("결과") / "sub").string() + "' 폴더"),
                std::string::npos)
          << m;
      EXPECT_NE(m.find("폴더 쓰기 권한을 확인"), std::string::npos) << m;
    }
  }
}

TEST(OutputFile, CompleteFileReplacesTheOldOneAndAnAbandonedOneLeavesNothing) {
  kit::TempDir dir;
  const fs::path target = dir.path() / "x.csv";
  {
    CsvWriter w(target);
    w.write_row({"첫"});
    w.close();
  }
  {
    CsvWriter w(target);
    w.write_row({"둘"});
    // Until close the old file stays under its name and the new text grows in a second file beside
    // it.
    EXPECT_EQ(names_in(dir.path()).size(), 2u);  // the old file and the temporary one
    w.close();
  }
  // The byte order mark, then the three UTF-8 bytes of 둘 and CR LF: nothing of the first text is
  // left.
  EXPECT_EQ(kit::read_file(target), "\xEF\xBB\xBF\xEB\x91\x98\r\n");
  {
    // Never closed: the destructor has to throw the unfinished text away and remove the temporary
    // file, not complete it.
    CsvWriter w(target);
    w.write_row({"셋"});
  }  // destroyed unfinished
  EXPECT_EQ(kit::read_file(target), "\xEF\xBB\xBF\xEB\x91\x98\r\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"x.csv"});
}

TEST(OutputFile, TheNextWriterRemovesTemporaryFilesOfAKilledWriterOnly) {
  kit::TempDir dir;
  // The id of a process that no longer runs, so the file named after it below has no owner.
  const long dead = kit::dead_pid();
  ASSERT_GT(dead, 0);
  const std::string dead_temp = "~tmp_" + std::to_string(dead) + "_2026-11-05_연락처조회결과.xlsx.part";
  // Carries the id of this running process, so it may belong to a writer still at work and must
  // stay.
  const std::string live_temp = "~tmp_" + std::to_string(platform::current_pid()) + "_other.csv.part";
  for (const std::string& name :
       {dead_temp, live_temp, std::string("~tmp_notes.part"), std::string("명단.xlsx")})
    std::ofstream(dir.path() / fs::u8path(name)) << "x";
  {
    // Opening and closing any output in the folder is enough to trigger the clean-up; the leftover
    // has a different target name.
    CsvWriter w(dir.path() / "x.csv");
    w.write_row({"첫"});
    w.close();
  }
  const auto left = names_in(dir.path());
  EXPECT_EQ(std::count(left.begin(), left.end(), fs::u8path(dead_temp).string()), 0)
      << "a dead writer's file stays";
  // ~tmp_notes.part has the prefix and the ending but no process id, so it cannot be tied to a
  // dead writer and is left alone.
  for (const std::string& kept :
       {live_temp, std::string("~tmp_notes.part"), std::string("명단.xlsx"), std::string("x.csv")})
    EXPECT_EQ(std::count(left.begin(), left.end(), fs::u8path(kept).string()), 1) << kept;
}

// A file can be renamed in one step only within one file system, so the temporary name has to sit
// beside the target. Only the name is computed; /a/b need not exist.
TEST(OutputFile, TemporaryNameStaysInTheSameFolder) {
  const fs::path t = detail::temp_name_for(fs::path("/a/b") / fs::u8path("결과.xlsx"));
  EXPECT_EQ(t.parent_path(), fs::path("/a/b"));
  EXPECT_NE(t.filename(), fs::u8path("결과.xlsx"));
  EXPECT_NE(t.filename().string().find("결과.xlsx"), std::string::npos);
}

}  // namespace
}  // namespace telvane::sheets
