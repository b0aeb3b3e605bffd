/*
 * Runs the console program with --man and checks that the page it prints agrees with --help and is
 * valid roff. The command names are read from the help output and not from a list kept here, so a
 * new command is covered as soon as the help shows it. Each name is then looked up in the page in
 * the same order, and each line that starts with a dot must be a known request. The escaping on
 * which this rests is tested on its own first, in process.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/man_page.h"
#include "kit/isolated_program.h"
#include "kit/run_program.h"
#include "kit/temp_dir.h"

namespace telvane::app {
namespace {

// A dot or an apostrophe at the start of a line makes roff read it as a request, so \& goes in
// front; inside a line both are harmless. Hyphens become \- and a backslash becomes \e.
TEST(ManPage, RoffEscape) {
  struct Case {
    const char* in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"--light", "\\-\\-light"}, {".env 값", "\\&.env 값"},      {"'미확인'", "\\&'미확인'"},
      {"a\\b", "a\\eb"},          {"가운데 . 점", "가운데 . 점"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(roff_escape(c.in), c.out) << c.in;
}

// The names of the commands as the help lists them ("  name  text" lines after the header).
std::vector<std::string> help_commands(const std::string& help) {
  std::vector<std::string> names;
  const auto start = help.find("Subcommands:");
  // Without the header the list is empty, and the minimum count in the test below turns that into
  // a failure.
  if (start == std::string::npos) return names;
  std::size_t at = help.find('\n', start);
  // The list ends at the first line not indented by two spaces, such as a blank one.
  while (at != std::string::npos && at + 3 < help.size() && help.compare(at + 1, 2, "  ") == 0) {
    // For "\n  stats  text" with the line break at 0, the name starts at 3 and ends before the
    // space at 8, giving "stats".
    const std::size_t b = at + 3, e = help.find_first_of(" \n", b);
    names.push_back(help.substr(b, e - b));
    at = help.find('\n', b);
  }
  return names;
}

class ManPageProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    home = tmp.path() / "home";
    std::filesystem::create_directories(home);
    telcon = kit::isolated_program(TELCON_PATH, home);
  }
  // The output files go beside the home and not into it, so they cannot disturb the checks for
  // folders created there.
  kit::ProgramResult run(const std::vector<std::string>& args) {
    return kit::run_program(telcon, args, tmp.path());
  }
  kit::TempDir tmp;
  std::filesystem::path home;
  kit::Program telcon;
};

TEST_F(ManPageProgram, EveryCommandOfTheHelpInOrderWithItsTexts) {
  const auto man = run({"--man"});
  ASSERT_EQ(man.exit_code, 0) << man.err;
  EXPECT_EQ(man.out.rfind(".TH TELCON 1 ", 0), 0u) << man.out.substr(0, 80);
  EXPECT_NE(man.out.find("telcon \\- Telvane 도구 (고객 PC 프로그램)"), std::string::npos);

  const auto help = run({"--help"});
  ASSERT_EQ(help.exit_code, 0);
  const auto names = help_commands(help.out);
  // Guards the loop below, which would pass without checking anything if no names had been read.
  ASSERT_GE(names.size(), 18u) << help.out;
  std::size_t at = 0;
  for (const auto& name : names) {
    const auto found = man.out.find(".TP\n\\fB" + roff_escape(name) + "\\fR", at);
    ASSERT_NE(found, std::string::npos) << name;
    // The next search starts behind this entry, so a command that stands earlier in the page than
    // in the help is not found and fails.
    at = found + 1;
  }

  // Help texts of commands and of their arguments, as the parser holds them.
  for (const char* text :
       {"새 버전 확인 (설치형은 \\-\\-install 로 바로 설치)", "오늘 가벼운 확인 최대 업체 수 (기본: .env 값)",
        "\\-\\-masked와 함께: 이 날짜 이후 판정만 (예: 2026\\-10\\-27)", "\\fB\\-\\-no\\-fetch\\fR",
        "\\fIlimit\\fR", "[\\fB\\-\\-order\\fR \\fI값\\fR]"})
    EXPECT_NE(man.out.find(text), std::string::npos) << text;
  // No line of text that roff would take for a request.
  const std::set<std::string> known = {"TH", "SH", "TP", "RS", "RE", "B", "I", "BR", "br"};
  std::size_t line = 0;
  while (line < man.out.size()) {
    const std::size_t end = man.out.find('\n', line);
    const std::string l = man.out.substr(line, end - line);
    if (!l.empty() && l[0] == '.') {
      // For ".TH TELCON 1" the space is at 3, so two characters from 1 give "TH". A line without a
      // space, such as ".br", is taken up to its end.
      const std::string request =
          l.substr(1, l.find(' ') == std::string::npos ? std::string::npos : l.find(' ') - 1);
      EXPECT_TRUE(known.count(request)) << l;
    }
    line = end == std::string::npos ? man.out.size() : end + 1;
  }
}

TEST_F(ManPageProgram, SwitchIsHiddenAndTouchesNoFolder) {
  const auto help = run({"--help"});
  EXPECT_EQ(help.out.find("--man"), std::string::npos);
  EXPECT_EQ(run({"--man"}).exit_code, 0);
  // Printing the page must work before any setup and leave no trace, so neither folder may appear.
  EXPECT_FALSE(std::filesystem::exists(home / "data"));
  EXPECT_FALSE(std::filesystem::exists(home / "logs"));
  // Only alone: with a command it is an unknown option like any other.
  EXPECT_EQ(run({"version", "--man"}).exit_code, 2);
}

}  // namespace
}  // namespace telvane::app
