// The command line handed to a Windows child: each argument must come back unchanged from the
// child's C runtime (and from CommandLineToArgvW, which follows the same rules).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows_args.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include "util/wide.h"
#endif

namespace telvane::platform {
namespace {

struct Case {
  std::string arg, quoted;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      {"run", "run"},
      {"", "\"\""},
      {"명단 파일.xlsx", "\"명단 파일.xlsx\""},
      {"C:\\Users\\김 대리\\", "\"C:\\Users\\김 대리\\\\\""},  // a closing backslash is doubled
      {"C:\\plain\\path", "C:\\plain\\path"},                  // backslashes alone stay as they are
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},  // a backslash before a quote: both escaped
      {"tab\there", "\"tab\there\""},
      {"&|<>^%", "&|<>^%"},  // no shell reads this line: nothing to escape
  };
  return c;
}

TEST(WindowsArgs, EachArgumentIsQuotedByTheCRuntimeRules) {
  for (const auto& c : cases()) EXPECT_EQ(quote_windows_argument(c.arg), c.quoted) << c.arg;
  EXPECT_EQ(windows_command_line({"schtasks", "/TN", "Telvane_자동조회", "/XML", "C:\\Temp\\t 1.xml"}),
            "schtasks /TN Telvane_자동조회 /XML \"C:\\Temp\\t 1.xml\"");
}

#ifdef _WIN32
TEST(WindowsArgs, TheShellParserReadsEveryArgumentBack) {
  std::vector<std::string> argv = {"prog.exe"};
  for (const auto& c : cases()) argv.push_back(c.arg);
  int n = 0;
  wchar_t** parsed = ::CommandLineToArgvW(util::widen(windows_command_line(argv)).c_str(), &n);
  ASSERT_NE(parsed, nullptr);
  std::vector<std::string> back;
  for (int i = 0; i < n; ++i) back.push_back(util::narrow(parsed[i]));
  ::LocalFree(parsed);
  EXPECT_EQ(back, argv);
}
#endif

}  // namespace
}  // namespace telvane::platform
