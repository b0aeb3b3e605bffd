/*
 * Drives the setup wizard offscreen through its five steps, with fake Naver and Google servers
 * answering the key tests and an in-memory store taking the secrets. The tests open a main window,
 * put a Wizard on it and work it by clicks and typing, then compare the message, the step, the
 * settings file and the store. A key is stored by a successful connection test, not by moving
 * between steps. Server addresses and other starting settings must be written before open(), which
 * builds the main window.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "gui/setup_wizard.h"
#include "kit/fake_google.h"
#include "kit/fake_naver.h"
#include "kit/temp_dir.h"
#include "kit/workbook_files.h"
#include "platform/credential_store.h"
#include "store/settings_store.h"
#include "window_kit.h"

namespace telvane::gui {
namespace {

class SetupWizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is held outside the test object, so it has to be in place before a wizard opens
    // and is taken back in TearDown().
    store = std::make_shared<platform::MemoryStore>();
    platform::set_credential_store(store);
    fx.write_settings({"NAVER_BASE_URL=" + naver.base_url(), "SERPER_BASE_URL=" + google.base_url()});
    // The single hit given here is what the success message counts as 결과 1건.
    naver.web_answer("Orvenna", {{"오르벤나", "https://orvenna.example", "설명"}});
    naver.require_keys("good-id", "good-secret");
  }
  void TearDown() override {
    delete wizard.data();
    platform::set_credential_store(nullptr);
  }
  // Works by adding lines: write_settings() appends and the later line for a key wins, so the id
  // and secret written by WindowFixture now read as empty. Call it before open().
  void forget_naver_keys() { fx.write_settings({"NAVER_CLIENT_ID=", "NAVER_CLIENT_SECRET="}); }
  Wizard& open() {
    App& app = fx.open({"/bin/false"});
    wizard = new Wizard(app, [this](QWidget*, const QString& title, const QString& start) {
      chooser_titles.push_back(title.toStdString());
      chooser_starts.push_back(start.toStdString());
      return folder_answer;
    });
    wizard->show();
    return *wizard;
  }
  QPushButton* button(const QString& text) {
    for (auto* b : wizard->findChildren<QPushButton*>())
      if (b->text() == text && b->isVisible()) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
  }
  void click(const QString& text) {
    if (auto* b = button(text)) QTest::mouseClick(b, Qt::LeftButton);
  }
  void type(const char* key, const QString& text) {
    auto* field = wizard->findChild<QLineEdit*>(key);
    ASSERT_NE(field, nullptr) << key;
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
  }
  QString message() { return wizard->findChild<QLabel*>("message")->text(); }
  QString heading() { return wizard->findChild<QLabel*>("title")->text(); }
  // The connection test answers later, so the event loop must run meanwhile. The pointer is
  // checked first because the wizard may be deleted during the wait.
  bool wait_message(const QString& prefix) {
    return fx.wait_for([&] { return wizard && message().startsWith(prefix); }, 20);
  }
  std::map<std::string, std::string> file() { return store::read_env_file(fx.home / ".env"); }
  // A key that is not in the store gives an empty string, just as an empty value would.
  std::string secret(const std::string& key) { return store->get("Telvane", key).value_or(""); }

  testing::WindowFixture fx;
  kit::FakeNaver naver;
  kit::FakeGoogle google;
  std::shared_ptr<platform::MemoryStore> store;
  QPointer<Wizard> wizard;
  QString folder_answer;  // empty: the chooser is cancelled
  std::vector<std::string> chooser_titles, chooser_starts;
};

TEST_F(SetupWizardTest, StepOneStaysClosedUntilANaverTestSucceeds) {
  forget_naver_keys();
  open();
  EXPECT_EQ(heading(), "1/5  네이버 검색 키");
  click("다음 >");
  EXPECT_EQ(message(), "먼저 [확인]을 눌러 연결을 확인해 주세요.");
  EXPECT_EQ(wizard->step(), 1);

  click("확인 (연결 시험)");
  EXPECT_EQ(message(), "Client ID와 Client Secret을 모두 입력하세요.");
  // Empty fields are refused before a request is sent.
  EXPECT_TRUE(naver.requests().empty());

  type("NAVER_CLIENT_ID", "bad-id");
  type("NAVER_CLIENT_SECRET", "bad-secret");
  click("확인 (연결 시험)");
  ASSERT_TRUE(wait_message("✖ 네이버 연결 실패: ")) << message().toStdString();
  click("다음 >");
  EXPECT_EQ(wizard->step(), 1);
  EXPECT_EQ(secret("NAVER_CLIENT_ID"), "");
  EXPECT_EQ(file()["NAVER_CLIENT_ID"], "");

  // The spaces are dropped before use: the store ends up with good-id alone.
  type("NAVER_CLIENT_ID", " good-id ");
  type("NAVER_CLIENT_SECRET", "good-secret");
  click("확인 (연결 시험)");
  ASSERT_TRUE(wait_message("✔ ")) << message().toStdString();
  EXPECT_EQ(message(), "✔ 네이버 검색 연결 정상 (결과 1건)");
  EXPECT_EQ(secret("NAVER_CLIENT_ID"), "good-id");
  EXPECT_EQ(secret("NAVER_CLIENT_SECRET"), "good-secret");
  // The secret itself stays out of the settings file, which holds a marker for the store instead.
  EXPECT_EQ(file()["NAVER_CLIENT_ID"], "@keyring");
  click("다음 >");
  EXPECT_EQ(wizard->step(), 2);
  EXPECT_EQ(heading(), "2/5  구글 검색 키 (선택)");
  EXPECT_EQ(message(), "");

  // Back and forth keeps the entered texts; a later failed test closes step 1 again.
  click("< 이전");
  EXPECT_EQ(wizard->findChild<QLineEdit*>("NAVER_CLIENT_ID")->text(), "good-id");
  type("NAVER_CLIENT_SECRET", "bad-secret");
  click("확인 (연결 시험)");
  ASSERT_TRUE(wait_message("✖ ")) << message().toStdString();
  click("다음 >");
  EXPECT_EQ(wizard->step(), 1);
}

// Each key page's button hands its sign-up page to the browser through the windows' dialogs.
TEST_F(SetupWizardTest, EachKeyPageOpensItsSignUpPage) {
  struct Case {
    int step;
    const char* button;
    const char* host;
    const char* path;
    const char* keyword;  // nullptr: no query
  } cases[] = {
      {1, "발급 페이지 열기", "console.ncloud.com", "/naver-service/application", nullptr},
      {2, "serper.dev 열기", "serper.dev", "", nullptr},
      {3, "공공데이터포털 열기", "www.data.go.kr", "/tcs/dss/selectDataSetList.do", "국세청_사업자등록정보"},
  };
  open();
  // The cases must go up by step, because the loop inside moves forward only. Step 1 lets it pass
  // since WindowFixture already set both Naver keys.
  for (const auto& c : cases) {
    while (wizard->step() < c.step) click(wizard->step() == 1 ? "다음 >" : "건너뛰기");
    ASSERT_EQ(wizard->step(), c.step) << c.button;
    // Emptied so that the one address counted below comes from this click.
    fx.dialogs->opened_urls.clear();
    click(QString::fromUtf8(c.button));
    ASSERT_EQ(fx.dialogs->opened_urls.size(), 1u) << c.button;
    const QUrl url(QString::fromStdString(fx.dialogs->opened_urls[0]));
    EXPECT_EQ(url.scheme(), "https") << c.button;
    EXPECT_EQ(url.host(), c.host) << c.button;
    EXPECT_EQ(url.path(), c.path) << c.button;
    if (c.keyword)
      EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("keyword")), QString::fromUtf8(c.keyword));
    else
      EXPECT_FALSE(url.hasQuery()) << c.button;
  }
}

TEST_F(SetupWizardTest, ConfiguredKeysOpenStepOneAndMovingStoresNothing) {
  open();
  EXPECT_EQ(wizard->findChild<QLineEdit*>("NAVER_CLIENT_ID")->text(), "id");
  EXPECT_EQ(wizard->findChild<QLineEdit*>("NAVER_CLIENT_ID")->echoMode(), QLineEdit::Password);
  const auto before = file();
  struct Expect {
    int step;
    bool back, skip;
    const char* forward;
  };
  const Expect table[] = {{1, false, false, "다음 >"},
                          {2, true, true, "다음 >"},
                          {3, true, true, "다음 >"},
                          {4, true, true, "다음 >"},
                          {5, true, false, "마치기"}};
  for (const auto& e : table) {
    ASSERT_EQ(wizard->step(), e.step);
    EXPECT_TRUE(heading().startsWith(QString::number(e.step) + "/5  "));
    EXPECT_EQ(wizard->findChild<QPushButton*>("back")->isEnabled(), e.back) << e.step;
    EXPECT_EQ(wizard->findChild<QPushButton*>("skip")->isEnabled(), e.skip) << e.step;
    EXPECT_EQ(wizard->findChild<QPushButton*>("next")->text(), e.forward) << e.step;
    // Typed but not tested: going on with 다음 must neither store the key nor send a search.
    if (e.step == 2) type("SERPER_API_KEY", "typed-but-untested");
    // Step 3 is left by the skip button and the steps around it by 다음, so the check that the file
    // is unchanged covers both ways of moving.
    if (e.step == 3) {
      click("건너뛰기");
    } else if (e.step < 5) {
      click("다음 >");
    }
  }
  EXPECT_EQ(file(), before);
  EXPECT_EQ(secret("SERPER_API_KEY"), "");
  EXPECT_TRUE(google.requests().empty());
  click("마치기");
  EXPECT_TRUE(fx.wait_for([&] { return wizard.isNull(); }, 10));
}

TEST_F(SetupWizardTest, ATestThatEndsAfterTheWizardClosedStillStoresItsKey) {
  // The 0.3 second delay leaves the search unanswered when the wizard is closed, so storing the
  // key must not need the wizard to be alive.
  google.search_sequence({[] {
    auto r = kit::Reply::json(R"({"organic":[]})");
    r.delay = 0.3;  // still searching when the wizard closes
    return r;
  }()});
  google.require_key("g-key");
  open();
  click("다음 >");
  type("SERPER_API_KEY", "g-key");
  click("확인 (1회 검색)");
  EXPECT_EQ(message(), "확인 중…");
  wizard->close();
  ASSERT_TRUE(fx.wait_for([&] { return wizard.isNull(); }, 10));
  // The key goes into the store first, then the settings file names the store: wait for the file.
  ASSERT_TRUE(fx.wait_for([&] { return file()["SERPER_API_KEY"] == "@keyring"; }, 60))
      << file()["SERPER_API_KEY"];
  EXPECT_EQ(secret("SERPER_API_KEY"), "g-key");
}

TEST_F(SetupWizardTest, TestRunWithACancelledFileDialogStartsNothing) {
  open();
  // The first click leaves step 1 by 다음, as skipping is disabled there; three skips then lead from
  // step 2 to step 5.
  for (int i = 0; i < 4; ++i) click(i == 0 ? "다음 >" : "건너뛰기");
  ASSERT_EQ(wizard->step(), 5);
  // files_to_open is empty, which stands for a cancelled dialog.
  click("명단 넣고 시험 조회");
  EXPECT_FALSE(wizard.isNull());
  EXPECT_TRUE(wizard->isVisible());
  EXPECT_TRUE(fx.started_args.empty());
  EXPECT_FALSE(fx.window().job_running());
}

TEST_F(SetupWizardTest, TestRunAddsTheListClosesAndSearchesThreeCompanies) {
  // The list lies outside the test's home, so finding it under input shows that the wizard brought
  // it there.
  kit::TempDir picked;
  const auto list = picked.path() / "신설법인_시험.xlsx";
  kit::write_text_workbook(list,
                           {{"Sheet1", {{"상호"}, {"(주)가나상사"}, {"(주)다라식품"}, {"(주)마바테크"}}}});
  fx.dialogs->files_to_open = {QString::fromStdString(list.string())};
  open();
  for (int i = 0; i < 4; ++i) click(i == 0 ? "다음 >" : "건너뛰기");
  click("명단 넣고 시험 조회");
  EXPECT_TRUE(fx.wait_for([&] { return wizard.isNull() || !wizard->isVisible(); }, 10));
  EXPECT_TRUE(std::filesystem::exists(fx.home.path() / "input" / "신설법인_시험.xlsx"));
  // These are the arguments without the command prefix. The process started is /bin/false, and
  // wait_idle() lets the job end before the window is torn down.
  EXPECT_EQ(fx.started_args, (std::vector<std::string>{"run", "--no-notify", "--detail", "3"}));
  fx.wait_idle();
}

TEST_F(SetupWizardTest, FolderRowTakesTheParentOfAChosenResultFolder) {
  namespace fs = std::filesystem;
  open();
  for (int i = 0; i < 4; ++i) click(i == 0 ? "다음 >" : "건너뛰기");
  auto* row = wizard->findChild<QLineEdit*>("folder");
  ASSERT_NE(row, nullptr);
  const fs::path home = fx.home.path();
  EXPECT_EQ(row->text().toStdString(), fx.window().config().output_dir.parent_path().string());

  const auto before = file();
  click("바꾸기…");  // cancelled
  EXPECT_EQ(file(), before);
  ASSERT_EQ(chooser_titles.size(), 1u);
  EXPECT_EQ(chooser_titles[0], "명단과 결과 파일을 둘 폴더 (그 안에 '명단'·'결과' 폴더가 생깁니다)");
  EXPECT_EQ(chooser_starts[0], row->text().toStdString());

  // A folder named 결과 or 명단 stands for its parent: 업무/결과 gives 업무, and 업무2/명단/ gives 업무2 despite
  // the trailing slash that the empty last part adds. Another name is taken as it is, so 전화 gets
  // 전화/명단 and 전화/결과.
  struct Case {
    fs::path chosen, parent;
  } cases[] = {{home / "업무" / "결과", home / "업무"},
               {home / "업무2" / "명단" / "", home / "업무2"},
               {home / "전화", home / "전화"}};
  for (const auto& c : cases) {
    fs::create_directories(c.chosen);
    folder_answer = QString::fromStdString(c.chosen.string());
    click("바꾸기…");
    EXPECT_EQ(file()["INPUT_DIR"], (c.parent / "명단").string()) << c.chosen;
    EXPECT_EQ(file()["OUTPUT_DIR"], (c.parent / "결과").string()) << c.chosen;
    EXPECT_EQ(row->text().toStdString(), c.parent.string());
    // The window took the new folders at once and made them.
    EXPECT_EQ(fx.window().config().output_dir, c.parent / "결과");
    EXPECT_TRUE(fs::is_directory(c.parent / "명단"));
  }
}

}  // namespace
}  // namespace telvane::gui
