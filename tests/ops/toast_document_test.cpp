// The Windows toast: the document, and the PowerShell script that carries it. Built and checked
// on every system; only Windows runs the script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ops/notify.h"
#include "ops/release_signature.h"
#include "platform/desktop_notify.h"

namespace telvane::testing {
namespace {

TEST(ToastDocument, OneTextElementPerEscapedLineUnderTheGenericTemplate) {
  const auto lines = ops::detail::toast_lines("새로 확보 & <2곳>", "첫 줄\n둘째 'x'\n셋째\n넷째");
  EXPECT_EQ(ops::detail::toast_xml(lines),
            "<toast><visual><binding template=\"ToastGeneric\">"
            "<text>새로 확보 &amp; &lt;2곳&gt;</text><text>첫 줄</text><text>둘째 &apos;x&apos;</text>"
            "<text>셋째</text></binding></visual></toast>");
}

TEST(ToastDocument, TheScriptCarriesTheDocumentAsBase64AndNoTextOfIt) {
  // PowerShell also ends a quoted string at typographic quotes; none of the text may reach the script.
  const std::string xml =
      ops::detail::toast_xml(ops::detail::toast_lines("제목 ‘따옴표’ $(Remove-Item x)", "“본문” `n; exit 3"));
  const std::string script = ops::detail::toast_script(xml);
  for (const char* piece : {"‘", "’", "“", "Remove-Item", "exit 3", "제목"})
    EXPECT_EQ(script.find(piece), std::string::npos) << piece;
  const std::string marker = "FromBase64String('";
  const auto from = script.find(marker);
  ASSERT_NE(from, std::string::npos);
  const auto to = script.find('\'', from + marker.size());
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(ops::decode_base64_strict(script.substr(from + marker.size(), to - from - marker.size())), xml);
  EXPECT_NE(
      script.find("CreateToastNotifier('{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\"
                  "powershell.exe').Show($toast)"),
      std::string::npos);
  // A failing step must end PowerShell with a non-zero code, which answers false.
  EXPECT_EQ(script.rfind("$ErrorActionPreference = 'Stop'; ", 0), 0u);
}

#ifdef _WIN32
TEST(ToastDocument, WindowsRunsPowerShellHiddenAndItsExitCodeDecides) {
  std::vector<std::vector<std::string>> calls;
  platform::ChildOutcome answer{true, false, 0};
  platform::DesktopNotifier n;
  n.runner = [&](const std::vector<std::string>& argv, double timeout) {
    calls.push_back(argv);
    EXPECT_EQ(timeout, 20);
    return answer;
  };
  EXPECT_TRUE(ops::send_toast("Telvane - 새로 확보 2곳", "정밀 조회 5곳\n결과 파일을 확인하세요", n));
  ASSERT_EQ(calls.size(), 1u);
  const std::string script = ops::detail::toast_script(ops::detail::toast_xml(
      ops::detail::toast_lines("Telvane - 새로 확보 2곳", "정밀 조회 5곳\n결과 파일을 확인하세요")));
  EXPECT_EQ(calls[0], (std::vector<std::string>{"powershell", "-NoProfile", "-ExecutionPolicy", "Bypass",
                                                "-Command", script}));
  answer = {true, false, 1};
  EXPECT_FALSE(ops::send_toast("t", "x", n));
  answer = {true, true, -1};
  EXPECT_FALSE(ops::send_toast("t", "x", n));
  answer = {false, false, -1};
  EXPECT_FALSE(ops::send_toast("t", "x", n));
}
#endif

}  // namespace
}  // namespace telvane::testing
