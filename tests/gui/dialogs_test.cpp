// Which addresses the windows hand to the browser.
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include "gui/dialogs.h"

namespace telvane::gui {
namespace {

TEST(WebAddress, OnlyHttpAndHttpsWithAHostReachTheBrowser) {
  const struct {
    const char* url;
    bool web;
  } cases[] = {
      {"https://ganada.co.kr/contact", true},
      {"HTTP://GANADA.CO.KR", true},
      {"https://ganada.co.kr/회사소개?q=대표 전화", true},
      {"http://", false},
      {"https:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(document.cookie)", false},
      {"file:///etc/passwd", false},
      {"ftp://ganada.co.kr/x", false},
      {"mailto:sales@ganada.co.kr", false},
      {"ganada.co.kr", false},
      {"", false},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the streamed address names the row.
  for (const auto& c : cases) EXPECT_EQ(is_web_address(QUrl(QString::fromUtf8(c.url))), c.web) << c.url;
}

}  // namespace
}  // namespace telvane::gui
