// Configured secrets stay out of what the window itself writes and shows: the crash record and
// the question after a failure in a UI handler, before and after the settings change.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kit/temp_dir.h"
#include "util/output_mask.h"
#include "window_kit.h"

namespace telvane::gui {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::WindowFixture;

constexpr const char* kToken = "7311902:AAHtelvaneBotToken";
constexpr const char* kPassword = "mail-pass-5521";

class SecretMask : public ::testing::Test, public WindowFixture {
 protected:
  ~SecretMask() override { util::set_output_mask({}); }

  App& open_idle() {
    testing::write_stand_in(home / "stand_in.sh", testing::exits_with(0));
    return open({"/bin/sh", (home / "stand_in.sh").string()});
  }
  // A button whose handler fails with the given message, clicked once.
  void fail_with(const std::string& message) {
    auto* faulty = new QPushButton(QStringLiteral("고장"), &window());
    QObject::connect(faulty, &QPushButton::clicked, [message] { throw std::runtime_error(message); });
    faulty->show();
    QTest::mouseClick(faulty, Qt::LeftButton);
    delete faulty;
  }
  std::string crash_records() {
    std::string all;
    std::error_code ec;
    for (fs::directory_iterator it(home / "logs", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().rfind("crash_", 0) == 0) all += kit::read_file(it->path());
    return all;
  }
};

TEST_F(SecretMask, AFailureInTheWindowNeverWritesOrShowsASecret) {
  write_settings({std::string("TELEGRAM_BOT_TOKEN=") + kToken});
  open_idle();
  fail_with(std::string("https://api.telegram.org/bot") + kToken + "/sendMessage 접속 실패");

  std::string records = crash_records();
  EXPECT_THAT(records, HasSubstr("https://api.telegram.org/bot***/sendMessage 접속 실패"));
  EXPECT_THAT(records, Not(HasSubstr(kToken)));
  ASSERT_EQ(dialogs->texts("yes_no").size(), 1u);
  EXPECT_THAT(dialogs->texts("yes_no")[0], HasSubstr("bot***/sendMessage"));
  EXPECT_THAT(dialogs->texts("yes_no")[0], Not(HasSubstr(kToken)));

  // A secret saved later is hidden from the next reload on.
  write_settings({std::string("SMTP_PASSWORD=") + kPassword});
  window().reload();
  fail_with(std::string("SMTP 로그인 거절: ") + kPassword);
  records = crash_records();
  EXPECT_THAT(records, HasSubstr("SMTP 로그인 거절: ***"));
  EXPECT_THAT(records, Not(HasSubstr(kPassword)));
  EXPECT_THAT(records, Not(HasSubstr(kToken)));
  ASSERT_EQ(dialogs->texts("yes_no").size(), 2u);
  EXPECT_THAT(dialogs->texts("yes_no")[1], Not(HasSubstr(kPassword)));
}

}  // namespace
}  // namespace telvane::gui
