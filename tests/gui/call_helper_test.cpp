// The call helper driven as a caller uses it: real widgets on the offscreen platform, a real
// ledger file, and the questions answered through the windows' dialogs interface.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <SQLiteCpp/SQLiteCpp.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "gui/call_helper.h"
#include "gui/call_helper_host.h"
#include "gui/call_helper_opening.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/placement.h"
#include "kit/isolated_program.h"
#include "kit/ledger_rows.h"
#include "kit/ledger_test.h"
#include "kit/local_time.h"
#include "store/company.h"
#include "store/db.h"
#include "window_kit.h"
#include "world.h"

namespace telvane::gui {
namespace {

using kit::scalar;

// Collects what the helper hands to the main window.
class TestHost final : public CallHelperHost {
 public:
  explicit TestHost(store::Config& cfg) : cfg_(cfg) {}
  const store::Config& config() const override { return cfg_; }
  // Only queues the job. The lock and the notification let a background thread call this while the
  // test's own thread waits in run_next_post, and nothing posted runs until the test asks for it.
  void post(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    posted_.notify_all();
  }
  void report_error(const std::exception& error) override { errors.emplace_back(error.what()); }

  // Waits (bounded) for the next posted job and runs it on this, the UI thread.
  bool run_next_post() {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      // The condition is checked before waiting, so a job posted earlier is taken at once. False
      // after 30 seconds turns a report that never came into a failed check instead of a hanging
      // test.
      if (!posted_.wait_for(lock, std::chrono::seconds(30), [this] { return !jobs_.empty(); })) return false;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs after the inner block has released the mutex; a job that posts another one would
    // otherwise block on its own lock.
    job();
    return true;
  }

  // Errors handed over by the helper, in order. Most tests that look at it expect it to be empty.
  std::vector<std::string> errors;

 private:
  // A reference to the fixture's configuration, so a test can still change a setting such as
  // feedback after this host has been built.
  store::Config& cfg_;
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> jobs_;
};

// Answers the questions in order and records what was asked; any other box is a fault.
class TestDialogs final : public Dialogs {
 public:
  void info(QWidget*, const QString& text) override { unexpected("info", text); }
  void warning(QWidget*, const QString& text) override { unexpected("warning", text); }
  void error(QWidget*, const QString& text) override { unexpected("error", text); }
  // The question, its owner and its default are recorded before the answer is looked up, so their
  // positions in the three lists stay the same. A question nobody prepared an answer for throws
  // instead of guessing one.
  bool ask_yes_no(QWidget* owner, const QString& text, Answer by_default) override {
    questions.push_back(text.toStdString());
    owners.push_back(owner);
    defaults.push_back(by_default);
    if (answers.empty()) throw std::logic_error("unexpected question: " + text.toStdString());
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
  }
  Answer ask_yes_no_cancel(QWidget*, const QString& text) override {
    unexpected("yes_no_cancel", text);
    return Answer::cancel;
  }
  QStringList open_files(QWidget*, const FileChoice& choice) override {
    unexpected("open_files", choice.title);
    return {};
  }
  QString open_file(QWidget*, const FileChoice& choice) override {
    unexpected("open_file", choice.title);
    return {};
  }
  QString save_file(QWidget*, const FileChoice& choice) override {
    unexpected("save_file", choice.title);
    return {};
  }
  // The hook sees the menu before anything is picked. Entries are matched by the data they carry,
  // not by their visible text, and the loop runs on after a match so that menu_entries holds the
  // full menu. Null stands for a menu closed without a choice.
  QAction* pop_up(QMenu& menu, const QPoint& at) override {
    if (on_menu) on_menu(menu, at);
    menu_entries.clear();
    QAction* picked = nullptr;
    for (QAction* a : menu.actions()) {
      menu_entries.push_back(a->text().toStdString());
      if (a->data().toString().toStdString() == menu_choice) picked = a;
    }
    return picked;
  }
  void open_url(const QUrl& url) override { opened.push_back(url.toString().toStdString()); }

  // Used up from the front, one for each question, so the order must follow the order in which the
  // helper asks.
  std::deque<bool> answers;
  std::vector<std::string> questions;
  std::vector<QWidget*> owners;
  std::vector<Answer> defaults;  // the button Enter would press, per question
  std::string menu_choice;       // the kind to pick; empty closes the menu
  std::vector<std::string> menu_entries;
  std::vector<std::string> opened;
  std::function<void(QMenu&, const QPoint&)> on_menu;

 private:
  static void unexpected(const char* kind, const QString& text) {
    // Marks the test as failed but lets it go on, so the caller still gets a harmless return value
    // such as cancel or an empty path.
    ADD_FAILURE() << "unexpected " << kind << ": " << text.toStdString();
  }
};

std::string str(const QString& t) { return t.toStdString(); }
QString qs(const std::string& t) { return QString::fromStdString(t); }

class CallHelperTest : public kit::LedgerTest {
 protected:
  // The application object has to exist before any widget is made. Judging is set to local, which
  // is why the reports in these tests are recorded on this PC and not sent. The script template
  // uses each placeholder that the script checks below expect to see filled.
  void SetUp() override {
    LedgerTest::SetUp();
    testing::ensure_application();
    cfg.search_min_days = 30;
    cfg.feedback = "ask";
    cfg.judge_mode = store::JudgingPlace::local;
    cfg.my_company = "한빛영업";
    cfg.my_name = "김철수";
    cfg.call_script = "{내회사} {담당자}입니다. {출처}의 {번호}{안심}";
  }
  // Closing queues the window's deletion, and sendPostedEvents carries it out at once. If the
  // window is gone by then the tracked pointer is null and the delete does nothing. All this comes
  // before the base class cleans up the ledger, because the helper has its own connection to it.
  void TearDown() override {
    if (helper_) helper_->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete helper_.data();
    LedgerTest::TearDown();
  }

  // Companies in every view on kRunDate (a Monday).
  void add_fixture() {
    // The uncalled company with the fullest data: it has a phone, a source, a homepage and a
    // finding behind the number, so the card, evidence and script tests use it.
    ganada = add_company("가나상사", {{"status", std::string(store::FOUND)},
                                      {"ceo", "홍길동"},
                                      {"business", "도소매"},
                                      {"address", "서울 중구 세종대로 1"},
                                      {"homepage", "https://ganada.co.kr"},
                                      {"phone", "02-1234-5678"},
                                      {"phone_src", "홈페이지"},
                                      {"confidence", "높음"},
                                      {"found_at", "2026-11-01"}});
    // The evidence address has two lines so that a test can show that only the first is opened.
    // The rule version r7 and the confidence reappear in the report queued for this number.
    add_finding(ganada, "확보",
                {{"phone", "02-1234-5678"},
                 {"snippet_url", "https://ganada.co.kr/contact"},
                 {"snippet", "대표전화 02-1234-5678"},
                 {"evidence_url", "https://ganada.co.kr/about\nhttps://other.example/second"},
                 {"confidence", "높음"},
                 {"rule_version", "r7"}});
    // Its call-back date, 2026-11-01, lies one day before the run date, so it also shows that an
    // overdue call-back counts as due today.
    darae = add_company("다래전자", {{"status", std::string(store::FOUND)},
                                     {"phone", "031-555-0101"},
                                     {"call_result", "부재중"},
                                     {"call_at", "2026-10-30 11:00"},
                                     {"next_call", "2026-11-01"},
                                     {"found_at", "2026-10-20"}});
    // Has a mobile number and no phone, and no finding row, so evidence and confidence have
    // nothing to show.
    maba = add_company("마바산업", {{"status", std::string(store::PARTIAL)},
                                    {"mobile", "010-2222-3333"},
                                    {"mobile_src", "검색결과"},
                                    {"found_at", "2026-10-25"}});
    saa = add_company("사아물산", {{"status", std::string(store::FOUND)},
                                   {"phone", "0505-123-4567"},
                                   {"call_result", "연결됨"},
                                   {"found_at", "2026-10-10"}});
    // This company and the next are in the ledger but must not appear in any view: one is marked
    // do-not-call, the other has no number.
    add_company("자차무역", {{"status", std::string(store::FOUND)}, {"phone", "02-999-0000"}, {"dnc", "1"}});
    add_company("카타상회", {{"status", std::string(store::UNFOUND)}});
  }

  // The window is created without a parent and held only through a QPointer, which becomes null
  // when Qt deletes it. Rows the first list should show have to be in the ledger before this call.
  CallHelper& open() {
    helper_ = new CallHelper(host_, dialogs_);
    helper_->show();
    return *helper_;
  }

  // Throws for an unknown object name, so a renamed widget ends the test with that name in the
  // message instead of a null pointer access.
  template <class T>
  T* child(const char* name) {
    T* w = helper_->findChild<T*>(QString::fromUtf8(name));
    if (!w) throw std::runtime_error(std::string("no widget ") + name);
    return w;
  }
  std::string text_of(const char* label) { return str(child<QLabel>(label)->text()); }
  std::string message() { return text_of("message"); }

  std::vector<std::string> listed() {
    auto* table = child<QTableWidget>("companies");
    std::vector<std::string> names;
    for (int r = 0; r < table->rowCount(); ++r) names.push_back(str(table->item(r, 0)->text()));
    return names;
  }
  // Setting the index makes the combo box announce the change, which refreshes the list. Picking
  // the view that is already shown changes no index and so announces nothing.
  void pick_view(const std::string& view) {
    auto* combo = child<QComboBox>("view");
    combo->setCurrentIndex(combo->findText(qs(view)));
  }
  // Clicks the row of the company as a caller would.
  void click_company(const std::string& name) {
    auto* table = child<QTableWidget>("companies");
    for (int r = 0; r < table->rowCount(); ++r) {
      if (str(table->item(r, 0)->text()) != name) continue;
      // The item's rectangle is in viewport coordinates, so the click goes to the viewport and not
      // to the table itself.
      const QRect cell = table->visualItemRect(table->item(r, 0));
      QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
      return;
    }
    throw std::runtime_error("not listed: " + name);
  }
  void click(const char* name) { QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton); }
  void click_result(const std::string& result) {
    // The number choices are radio buttons too; the object name prefix keeps a result from being
    // looked for among them.
    for (QRadioButton* b : helper_->findChildren<QRadioButton*>())
      if (b->objectName().startsWith("result_") && str(b->text()) == result) {
        QTest::mouseClick(b, Qt::LeftButton);
        return;
      }
    throw std::runtime_error("no result " + result);
  }
  // Typing Hangul goes through the input method, as it does for a user.
  void type_into(const char* name, const std::string& t) {
    // The whole text is selected first, so the committed string replaces what the field held
    // instead of being added to it.
    QLineEdit* edit = child<QLineEdit>(name);
    edit->setFocus();
    edit->selectAll();
    QInputMethodEvent event;
    event.setCommitString(qs(t));
    QCoreApplication::sendEvent(edit, &event);
  }
  std::vector<std::string> number_choices() {
    std::vector<std::string> labels;
    for (QRadioButton* b : helper_->findChildren<QRadioButton*>())
      if (b->objectName().startsWith("number_")) labels.push_back(str(b->text()));
    return labels;
  }
  // Runs on the test's own connection, so it sees what the helper has committed to the ledger
  // file. The result is text, which is why counts are compared with strings.
  std::string count(const std::string& sql) { return scalar(con(), sql); }

  std::int64_t ganada = 0, darae = 0, maba = 0, saa = 0;
  kit::FakeTime time_;
  TestHost host_{cfg};
  TestDialogs dialogs_;
  QPointer<CallHelper> helper_;
};

TEST_F(CallHelperTest, OpensAsItsOwnWindowWithItsOwnLedgerAndTheUncalledList) {
  add_fixture();
  CallHelper& w = open();
  EXPECT_EQ(str(w.windowTitle()), "Telvane - 통화 도우미");
  EXPECT_TRUE(w.isWindow());
  EXPECT_FALSE(w.isModal());
  EXPECT_EQ(w.minimumSize(), QSize(980, 640));
  // Centred in the work area like every window of the program: 1080 wide where the screen leaves
  // room (never below the minimum), the title bar allowed for above.
  const QRect area = work_area(&w);
  const double scale = ui_scale(&w);
  const int title = static_cast<int>(32 * scale);
  // On a work area 1920 wide and 1040 high at scale 1, the width is min(1080, 1900) = 1080 and the
  // height min(700, 998) = 700. That puts the window 420 from the left and (1040 - 700 - 32) / 2 =
  // 154 from the top. On an area 900 wide the minimum of 980 wins.
  EXPECT_EQ(w.width(), std::max(std::min(static_cast<int>(1080 * scale), area.width() - 20), 980));
  EXPECT_EQ(w.height(), std::max(std::min(static_cast<int>(700 * scale), area.height() - title - 10), 640));
  EXPECT_EQ(w.x(), area.left() + (area.width() - w.width()) / 2);
  EXPECT_EQ(w.y(), area.top() + (area.height() - w.height() - title) / 2);
  EXPECT_TRUE(w.has_ledger());
  auto* table = child<QTableWidget>("companies");
  std::vector<std::string> headers;
  for (int c = 0; c < table->columnCount(); ++c)
    headers.push_back(str(table->horizontalHeaderItem(c)->text()));
  EXPECT_EQ(headers, (std::vector<std::string>{"상호", "번호", "출처", "통화 결과", "재통화"}));
  EXPECT_EQ(text_of("heading"), "왼쪽 목록에서 업체를 고르세요");
  EXPECT_EQ(str(child<QComboBox>("view")->currentText()), "미통화");
  // 다래전자 and 사아물산 already have a call result, and the other two missing companies are do-not-call
  // or have no number, which leaves two of six.
  EXPECT_EQ(listed(), (std::vector<std::string>{"가나상사", "마바산업"}));
  EXPECT_EQ(text_of("count"), "2곳");
  // A second helper is another window with a connection of its own.
  auto* second = new CallHelper(host_, dialogs_);
  EXPECT_TRUE(second->has_ledger());
  second->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(CallHelperTest, EachViewAndTheNameSearchShowTheirCompanies) {
  add_fixture();
  open();
  // The views overlap: 다래전자 is due today, unanswered and called at once, because any call result
  // counts as called. The expected names are in display order, so sorting is checked along with
  // the filter.
  const struct {
    std::string view;
    std::vector<std::string> names;
  } cases[] = {
      {"미통화", {"가나상사", "마바산업"}},
      {"오늘 재통화", {"다래전자"}},
      {"부재중", {"다래전자"}},
      {"통화함", {"다래전자", "사아물산"}},
      {"전체", {"다래전자", "가나상사", "마바산업", "사아물산"}},
  };
  for (const auto& c : cases) {
    pick_view(c.view);
    EXPECT_EQ(listed(), c.names) << c.view;
    EXPECT_EQ(text_of("count"), std::to_string(c.names.size()) + "곳") << c.view;
  }
  // The spaces around the term must be trimmed for the search to match. The view is still the full
  // list from the last case, so the unchanged list shows that only Enter starts the search.
  type_into("search", "  마바 ");
  EXPECT_EQ(listed(), (std::vector<std::string>{"다래전자", "가나상사", "마바산업", "사아물산"}))
      << "typing alone does not refresh";
  QTest::keyClick(child<QLineEdit>("search"), Qt::Key_Return);
  EXPECT_EQ(listed(), (std::vector<std::string>{"마바산업"}));
  EXPECT_EQ(text_of("count"), "1곳");
}

TEST_F(CallHelperTest, ChoosingACompanyShowsItsCardNumbersEvidenceScriptAndHistory) {
  add_fixture();
  // The older call is inserted first, while the history line is expected to begin with the newer
  // one. The empty memo must not leave a dangling dash.
  kit::insert_row(con(), "calls",
                  {{"company_id", std::to_string(ganada)},
                   {"called_at", "2026-10-28 09:10"},
                   {"phone", "02-1234-5678"},
                   {"result", "부재중"},
                   {"memo", ""}});
  kit::insert_row(con(), "calls",
                  {{"company_id", std::to_string(ganada)},
                   {"called_at", "2026-10-29 14:00"},
                   {"phone", "02-1234-5678"},
                   {"result", "연결됨"},
                   {"memo", "담당자 외근"}});
  set(ganada, "call_result", "");
  set(ganada, "next_call", "2026-11-04");
  CallHelper& w = open();
  click_company("가나상사");
  EXPECT_EQ(w.current_company(), ganada);
  EXPECT_EQ(text_of("heading"), "가나상사");
  EXPECT_EQ(text_of("info"), "대표 홍길동 · 도소매\n서울 중구 세종대로 1\n홈페이지: https://ganada.co.kr");
  // The date is 2026-11-02 although the company's found_at says 2026-11-01. The two companies
  // below, which have no finding, show their own found_at instead.
  EXPECT_EQ(number_choices(),
            (std::vector<std::string>{
                "대표전화 02-1234-5678  ·  출처: 홈페이지  ·  신뢰도 높음  ·  확인일 2026-11-02"}));
  EXPECT_EQ(str(child<QPlainTextEdit>("evidence")->toPlainText()),
            "번호가 나온 곳: https://ganada.co.kr/contact\n번호가 나온 부분: 대표전화 02-1234-5678");
  EXPECT_EQ(str(child<QPlainTextEdit>("script")->toPlainText()),
            "한빛영업 김철수입니다. 홈페이지의 02-1234-5678");
  EXPECT_EQ(text_of("history"), "통화 기록: 2026-10-29 14:00 연결됨 - 담당자 외근 / 2026-10-28 09:10 부재중");
  EXPECT_EQ(str(child<QLineEdit>("next_call")->text()), "2026-11-04");

  // A mobile-only company: one choice, unclassified fields shown plainly.
  click_company("마바산업");
  EXPECT_EQ(number_choices(),
            (std::vector<std::string>{
                "휴대폰 010-2222-3333  ·  출처: 검색결과  ·  신뢰도 -  ·  확인일 2026-10-25"}));
  // Without a representative, business or address the first two lines stay empty but are kept, so
  // the homepage is still on the third line.
  EXPECT_EQ(text_of("info"), "\n\n홈페이지: -");
  EXPECT_EQ(text_of("history"), "통화 기록 없음");
  EXPECT_EQ(str(child<QPlainTextEdit>("evidence")->toPlainText()), "번호가 나온 곳: -\n번호가 나온 부분: -");
  EXPECT_TRUE(child<QLineEdit>("next_call")->text().isEmpty());

  pick_view("전체");
  click_company("사아물산");
  ASSERT_EQ(number_choices().size(), 1u);
  // A 0505 number is marked as a 안심번호, both here and through the last placeholder of the script.
  // Its missing source reads 미분류 in the choice but 공개된 정보 in the script, since the script is read
  // out to the person called.
  EXPECT_EQ(number_choices()[0],
            "대표전화 0505-123-4567 (안심번호)  ·  출처: 미분류  ·  신뢰도 -  ·  확인일 2026-10-10");
  EXPECT_EQ(str(child<QPlainTextEdit>("script")->toPlainText()),
            "한빛영업 김철수입니다. 공개된 정보의 0505-123-4567(안심번호)");
}

TEST_F(CallHelperTest, ChoosingAnotherNumberRefillsEvidenceAndScript) {
  add_fixture();
  set(ganada, "mobile", "010-7777-8888");
  set(ganada, "mobile_src", "구글플레이");
  open();
  click_company("가나상사");
  ASSERT_EQ(number_choices().size(), 2u);
  // Hand-edited wording is put in first to show that choosing another number rewrites the script;
  // otherwise the caller could read out the old number.
  child<QPlainTextEdit>("script")->setPlainText("제가 고쳐 쓴 문구");
  QTest::mouseClick(child<QRadioButton>("number_1"), Qt::LeftButton);
  EXPECT_EQ(str(child<QPlainTextEdit>("script")->toPlainText()),
            "한빛영업 김철수입니다. 구글 플레이 앱 정보의 010-7777-8888");
  // The finding belongs to the phone, so the mobile number has no evidence of its own and must not
  // borrow the one shown before.
  EXPECT_EQ(str(child<QPlainTextEdit>("evidence")->toPlainText()), "번호가 나온 곳: -\n번호가 나온 부분: -");
  click("copy_number");
  EXPECT_EQ(str(QGuiApplication::clipboard()->text()), "010-7777-8888");
  EXPECT_EQ(message(), "번호를 복사했습니다: 010-7777-8888");
}

TEST_F(CallHelperTest, QuickCallBackButtonsCountFromToday) {
  add_fixture();
  open();
  click_company("가나상사");
  // Today is the run date, 2026-11-02, so seven days on gives 2026-11-09. These buttons add plain
  // calendar days, and the last one empties the field.
  const struct {
    const char* button;
    const char* date;
  } cases[] = {{"in_1_day", "2026-11-03"},
               {"in_3_days", "2026-11-05"},
               {"in_7_days", "2026-11-09"},
               {"clear_date", ""}};
  for (const auto& c : cases) {
    click(c.button);
    EXPECT_EQ(str(child<QLineEdit>("next_call")->text()), c.date) << c.button;
  }
}

TEST_F(CallHelperTest, OnlyWebAddressesGoToTheBrowserAndOnlyTheirFirstLine) {
  add_fixture();
  open();
  click_company("가나상사");
  click("open_url");
  click("open_evidence");
  // The two buttons read different fields: the first opens the address the number was found at,
  // the second the first line of the evidence address.
  EXPECT_EQ(dialogs_.opened,
            (std::vector<std::string>{"https://ganada.co.kr/contact", "https://ganada.co.kr/about"}));
  dialogs_.opened.clear();
  // Each round adds a newer finding for the same number, and its address replaces the earlier good
  // one. Anything but a web address must be refused, including the empty one.
  for (const char* url : {"", "ftp://ganada.co.kr/x", "javascript:alert(1)", "file:///etc/passwd"}) {
    kit::insert_row(con(), "findings",
                    {{"company_id", std::to_string(ganada)},
                     {"verdict", "확보"},
                     {"run_date", "2026-11-02"},
                     {"source", "정밀조회"},
                     {"phone", "02-1234-5678"},
                     {"snippet_url", url}});
    // Choosing another company first makes the second click a real change of selection, so the
    // card is filled again from the new finding. The message is then cleared, because the text
    // left by the previous round would satisfy the check.
    click_company("마바산업");
    click_company("가나상사");
    child<QLabel>("message")->clear();
    click("open_url");
    EXPECT_EQ(message(), "열 수 있는 주소가 없습니다.") << url;
  }
  EXPECT_TRUE(dialogs_.opened.empty());
  click("copy_script");
  EXPECT_EQ(str(QGuiApplication::clipboard()->text()), "한빛영업 김철수입니다. 홈페이지의 02-1234-5678");
  EXPECT_EQ(message(), "통화 안내 문구를 복사했습니다.");
}

TEST_F(CallHelperTest, SaveChecksItsInputBeforeWritingAnything) {
  add_fixture();
  open();
  // The three refusals come in the order the input is checked: no company, no result, a date in
  // the wrong form. The count of calls stays at 0 throughout, so no refusal leaves half a record
  // behind.
  click("save");
  EXPECT_EQ(count("SELECT COUNT(*) FROM calls"), "0") << "no company chosen";
  click_company("가나상사");
  click("save");
  EXPECT_EQ(message(), "통화 결과를 고르세요.");
  click_result("연결됨");
  // The bad dates are one without leading zeros, one with slashes, a word, and one whose last
  // digit is a full-width 5, which looks right but is not an ASCII digit.
  for (const char* bad : {"2026-1-5", "2026/11/05", "내일", "2026-11-0５"}) {
    type_into("next_call", bad);
    click("save");
    EXPECT_EQ(message(), "재통화일은 2026-11-05처럼 적어 주세요.") << bad;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM calls"), "0");
  // Spaces around the date and the memo are removed before the check and the write, as the joined
  // row below shows.
  type_into("next_call", " 2026-11-05 ");
  type_into("memo", "  오후에 다시  ");
  click("save");
  EXPECT_EQ(message(), "저장: 가나상사 - 연결됨");
  EXPECT_EQ(
      count("SELECT phone || '|' || result || '|' || memo || '|' || next_call || '|' || source FROM calls"),
      "02-1234-5678|연결됨|오후에 다시|2026-11-05|화면");
  EXPECT_EQ(company(ganada).next_call, "2026-11-05");
  // The list is refreshed by the save while the card is not, so the caller can still see whom the
  // result was saved for.
  EXPECT_EQ(listed(), (std::vector<std::string>{"마바산업"})) << "called companies leave the uncalled view";
  EXPECT_EQ(text_of("heading"), "가나상사") << "the details stay on the saved company";
  EXPECT_TRUE(host_.errors.empty());
}

TEST_F(CallHelperTest, NoAnswerWithoutADateComesBackTheNextWeekday) {
  add_fixture();
  open();
  click_company("마바산업");
  click_result("부재중");
  click("save");
  // The run date is a Monday, so the next weekday is Tuesday, 2026-11-03. The date is filled in
  // only because the field was left empty and the result was 부재중.
  EXPECT_EQ(company(maba).next_call, "2026-11-03");
  EXPECT_EQ(company(maba).call_result, "부재중");
  EXPECT_EQ(listed(), (std::vector<std::string>{"가나상사"}));
  pick_view("부재중");
  EXPECT_EQ(listed(), (std::vector<std::string>{"다래전자", "마바산업"}));
}

TEST_F(CallHelperTest, AFaxResultAsksWhetherToReportIt) {
  add_fixture();
  open();
  click_company("가나상사");
  click_result("팩스");
  // Saying no only stops the report. The number is still removed from the company and kept as a
  // bad number, so a later search cannot bring it back.
  dialogs_.answers = {false};
  click("save");
  ASSERT_EQ(dialogs_.questions.size(), 1u);
  EXPECT_EQ(dialogs_.questions[0],
            "'팩스' 번호를 판단 서버에 오판으로 신고할까요?\n\n"
            "보내는 것: 판단 규칙 버전 · 오판 유형 · 번호가 나온 곳의 유형 · 신뢰도\n"
            "보내지 않는 것: 상호 · 전화번호 · URL\n\n"
            "신고가 모이면 판단 규칙을 고치는 데 씁니다.\n"
            "(묻지 않게 하려면 설정 파일의 FEEDBACK을 always 또는 never로)");
  EXPECT_EQ(dialogs_.owners[0], helper_.data());
  EXPECT_EQ(dialogs_.defaults[0], Answer::no) << "Enter alone reports nothing";
  EXPECT_EQ(count("SELECT COUNT(*) FROM feedback_out"), "0");
  EXPECT_EQ(message(), "저장: 가나상사 - 팩스 · 지운 번호: 02-1234-5678 (다시 찾아도 저장하지 않음)");
  const store::Company after = company(ganada);
  EXPECT_EQ(after.phone, "");
  EXPECT_EQ(after.status, store::CompanyStatus::PARTIAL);
  EXPECT_EQ(count("SELECT reason FROM bad_numbers WHERE number = '02-1234-5678'"), "팩스");
  // The shown number is gone from the ledger: a report of it is refused on the message line.
  EXPECT_EQ(number_choices().size(), 1u);
  // The card still shows the removed number after the save. Reporting it passes the menu and the
  // question but then finds no such number in the ledger, so nothing is queued even though the
  // answer was yes.
  dialogs_.menu_choice = "팩스";
  dialogs_.answers = {true};
  click("report");
  EXPECT_EQ(message(), "장부에 그 번호가 없습니다");
  EXPECT_EQ(count("SELECT COUNT(*) FROM feedback_out"), "0");
  EXPECT_TRUE(host_.errors.empty());
}

TEST_F(CallHelperTest, AnAgreedFaxReportIsQueuedAndSentInTheBackground) {
  add_fixture();
  open();
  click_company("가나상사");
  click_result("팩스");
  dialogs_.answers = {true};
  click("save");
  EXPECT_EQ(message(),
            "저장: 가나상사 - 팩스 · 지운 번호: 02-1234-5678 (다시 찾아도 저장하지 않음) · 오판 신고");
  // The report takes its rule version and confidence from the finding stored for this number, not
  // from the company row alone.
  EXPECT_EQ(
      count(
          "SELECT kind || '|' || rule_version || '|' || source_type || '|' || confidence FROM feedback_out"),
      "팩스|r7|홈페이지|높음");
  // Sending ends on another thread, and its outcome reaches the window as a posted job. Until that
  // job runs here, the message line still shows the text of the save.
  ASSERT_TRUE(host_.run_next_post());
  EXPECT_EQ(message(), "이 PC에서 판단하는 방식이라 오판 신고는 이 PC에만 기록했습니다.");
  // The stored value is 2 when judging is local, the case in which the message says the report was
  // only recorded on this PC.
  EXPECT_EQ(count("SELECT sent FROM feedback_out"), "2");
}

TEST_F(CallHelperTest, FeedbackAlwaysQueuesWithoutAsking) {
  cfg.feedback = "always";
  add_fixture();
  open();
  click_company("가나상사");
  click_result("없는 번호");
  click("save");
  EXPECT_TRUE(dialogs_.questions.empty());
  EXPECT_EQ(count("SELECT kind FROM feedback_out"), "없는 번호");
  // Waits for the background sending to report back, so it is finished before the fixture takes
  // the ledger away.
  EXPECT_TRUE(host_.run_next_post());
}

TEST_F(CallHelperTest, FeedbackNeverQueuesNothingAndAsksNothing) {
  cfg.feedback = "never";
  add_fixture();
  open();
  click_company("가나상사");
  click_result("없는 번호");
  click("save");
  EXPECT_TRUE(dialogs_.questions.empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM feedback_out"), "0");
  // The setting governs only reports; the number is struck from the ledger just as with the other
  // settings.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bad_numbers"), "1");
}

TEST_F(CallHelperTest, ReportMenuOffersEveryKindAndReportsTheChosenOne) {
  add_fixture();
  set(ganada, "mobile", "010-7777-8888");
  // Even with this setting the report button works, since pressing it is the caller's own
  // decision. The report is kept in the ledger with sent at 2.
  cfg.feedback = "never";
  open();
  // Pressed with no company chosen, the button gives a hint and does not open the menu.
  click("report");
  EXPECT_EQ(message(), "먼저 왼쪽 목록에서 업체와 번호를 고르세요.");
  click_company("가나상사");
  dialogs_.menu_choice = "";
  click("report");
  EXPECT_EQ(
      dialogs_.menu_entries,
      (std::vector<std::string>{"팩스 - 전화가 아니라 팩스 번호",
                                "다른 회사 - 다른 회사(이름이 비슷한 회사·이전 입주사 등)의 번호",
                                "없는 번호 - 결번·없는 번호",
                                "지원기관 - 창업지원센터·입주 공간·세무사·대행사 등 회사가 아닌 곳의 번호",
                                "기타 - 그 밖의 잘못된 번호"}));
  EXPECT_TRUE(dialogs_.questions.empty()) << "closing the menu asks nothing";
  dialogs_.menu_choice = "지원기관";
  // The menu choice stays set, so this press reaches the question, and the phone must still be
  // there after the no.
  dialogs_.answers = {false};
  click("report");
  ASSERT_EQ(dialogs_.questions.size(), 1u);
  EXPECT_EQ(dialogs_.questions[0],
            "가나상사 02-1234-5678\n\n'지원기관' 번호로 신고할까요?\n"
            "이 번호는 장부에서 지우고, 다시 찾아도 저장하지 않습니다.\n"
            "판단 서버에는 규칙 버전·오판 유형·출처 유형·신뢰도만 보냅니다 (상호·번호·URL 없음).");
  EXPECT_EQ(dialogs_.defaults[0], Answer::no) << "Enter alone removes nothing";
  EXPECT_EQ(company(ganada).phone, "02-1234-5678") << "no changes nothing";

  dialogs_.answers = {true};
  click("report");
  // The status stays 확보-level FOUND because the mobile number added above remains. Compare the
  // next test, where the only number goes and the status falls to 미확보.
  EXPECT_EQ(message(),
            "가나상사 02-1234-5678: '지원기관'(으)로 지웠습니다 (상태: " + std::string(store::FOUND) + ").");
  EXPECT_EQ(company(ganada).phone, "");
  EXPECT_EQ(company(ganada).mobile, "010-7777-8888");
  EXPECT_EQ(count("SELECT reason FROM bad_numbers"), "오판 신고: 지원기관");
  EXPECT_EQ(count("SELECT kind || '|' || sent FROM feedback_out"), "지원기관|2") << "kept here, never sent";
  EXPECT_EQ(text_of("heading"), "왼쪽 목록에서 업체를 고르세요");
  EXPECT_EQ(helper_->current_company(), 0);
  // The report has cleared the choice, so current_company is 0 and a save has nothing to attach a
  // call to.
  click("save");
  EXPECT_EQ(count("SELECT COUNT(*) FROM calls"), "0") << "a forgotten company is not saved";
}

TEST_F(CallHelperTest, ReportingTheOnlyNumberSendsAndDropsTheCompany) {
  add_fixture();
  open();
  click_company("마바산업");
  dialogs_.menu_choice = "다른 회사";
  dialogs_.answers = {true};
  click("report");
  EXPECT_EQ(message(), "마바산업 010-2222-3333: '다른 회사'(으)로 지웠습니다 (상태: 미확보).");
  // Without any number left the company no longer belongs in the uncalled list, which the report
  // refreshes by itself.
  EXPECT_EQ(listed(), (std::vector<std::string>{"가나상사"}));
  ASSERT_TRUE(host_.run_next_post());
  EXPECT_EQ(message(), "이 PC에서 판단하는 방식이라 오판 신고는 이 PC에만 기록했습니다.");
}

TEST_F(CallHelperTest, RefusalExcludesTheCompanyForGood) {
  add_fixture();
  open();
  click_company("가나상사");
  type_into("memo", " 다시 전화하지 말 것 ");
  // The first press is answered no and must leave the company untouched; the memo typed before it
  // is still in the field for the second press.
  dialogs_.answers = {false};
  click("refuse");
  EXPECT_EQ(dialogs_.questions.back(),
            "가나상사을(를) 연락 거부로 표시할까요?\n\n"
            "번호를 장부에서 지우고 결과 파일·내보내기·다음 조회에서 모두 제외합니다.");
  EXPECT_EQ(dialogs_.defaults.back(), Answer::no) << "Enter alone excludes nothing";
  EXPECT_EQ(company(ganada).dnc, 0);
  dialogs_.answers = {true};
  click("refuse");
  EXPECT_EQ(message(), "가나상사: 연락 거부로 표시하고 제외했습니다.");
  const store::Company after = company(ganada);
  EXPECT_EQ(after.dnc, 1);
  EXPECT_EQ(after.status, store::CompanyStatus::EXCLUDED);
  EXPECT_EQ(after.phone, "");
  // The refusal is also a call record, and it keeps the number that was called, although the
  // company row has lost it. The number itself was right, so it does not go into the bad numbers.
  EXPECT_EQ(count("SELECT result || '|' || memo || '|' || phone || '|' || source FROM calls"),
            "연락 거부|다시 전화하지 말 것|02-1234-5678|화면");
  EXPECT_EQ(count("SELECT COUNT(*) FROM bad_numbers"), "0");
  EXPECT_EQ(text_of("heading"), "왼쪽 목록에서 업체를 고르세요");
  pick_view("전체");
  EXPECT_EQ(listed(), (std::vector<std::string>{"다래전자", "마바산업", "사아물산"}));
}

TEST_F(CallHelperTest, ALedgerErrorGoesToTheErrorHandlerAndTheWindowStays) {
  add_fixture();
  open();
  click_company("가나상사");
  // Removes the row behind the window's back, while the card still shows the company. The save
  // must then fail as a whole: one error for the host, no call written, and a window that stays
  // usable.
  con().exec("DELETE FROM companies WHERE id = " + std::to_string(ganada));
  click_result("연결됨");
  click("save");
  ASSERT_EQ(host_.errors.size(), 1u);
  EXPECT_EQ(host_.errors[0], "업체번호 " + std::to_string(ganada) + "가 장부에 없습니다");
  EXPECT_TRUE(helper_->isVisible());
  EXPECT_EQ(count("SELECT COUNT(*) FROM calls"), "0");
}

TEST_F(CallHelperTest, ClosingWhileAReportIsSentLetsTheSendingFinishSilently) {
  add_fixture();
  open();
  click_company("가나상사");
  click_result("팩스");
  dialogs_.answers = {true};
  click("save");
  helper_->close();
  // Holds whether closing has already deleted the window or only hidden it; in both cases its
  // connection must be given up. The next line carries out the queued deletion, after which the
  // tracked pointer has to be null.
  EXPECT_FALSE(helper_ && helper_->has_ledger());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(helper_.isNull());
  ASSERT_TRUE(host_.run_next_post());  // the message has nowhere to go
  // The sending cannot depend on the window or its connection, since both were gone before the
  // posted job ran, and yet the result is in the ledger.
  EXPECT_EQ(count("SELECT sent FROM feedback_out"), "2");
}

// Every visible text fits its widget in the window's main states; with TELVANE_SCREENSHOT_DIR set
// the states are also kept there as pictures (scripts/screenshots), TELVANE_SCREENSHOT_SUFFIX
// ending their names.
TEST_F(CallHelperTest, EveryTextFitsItsWidgetInTheShownStates) {
  add_fixture();
  set(ganada, "mobile", "010-7777-8888");
  set(ganada, "mobile_src", "기업정보사이트");
  CallHelper& w = open();
  const QByteArray dir = qgetenv("TELVANE_SCREENSHOT_DIR");
  const auto keep = [&](QWidget& shown, const std::string& state) {
    // The picture is taken in every run, so drawing is exercised even when no directory is set and
    // nothing is saved.
    const QPixmap shot = shown.grab();
    EXPECT_FALSE(shot.isNull()) << state;
    if (!dir.isEmpty())
      shot.save(QString::fromUtf8(dir) + "/call_helper_" + qs(state) +
                QString::fromUtf8(qgetenv("TELVANE_SCREENSHOT_SUFFIX")) + ".png");
  };
  const auto fits = [&](const std::string& state) {
    // Lets pending layout work finish first, because widths read before it could belong to the
    // previous state.
    QCoreApplication::processEvents();
    for (QWidget* c : w.findChildren<QWidget*>()) {
      if (!c->isVisibleTo(&w)) continue;
      // A label that wraps may be narrower than its hint, as it grows downwards instead, so only
      // single-line labels are compared.
      if (auto* l = qobject_cast<QLabel*>(c); l && !l->wordWrap()) {
        EXPECT_GE(l->width(), l->sizeHint().width()) << state << ": " << str(l->text());
      }
      if (auto* b = qobject_cast<QAbstractButton*>(c)) {
        EXPECT_GE(b->width(), b->sizeHint().width()) << state << ": " << str(b->text());
      }
    }
    // Every column of the list in view, the numbers whole, and the details scrolled only up and
    // down.
    auto* table = child<QTableWidget>("companies");
    // A scroll bar whose maximum is 0 has nothing to scroll to, so this says that all columns fit.
    EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0) << state;
    for (int r = 0; r < table->rowCount(); ++r)
      EXPECT_GE(table->columnWidth(1), table->fontMetrics().horizontalAdvance(table->item(r, 1)->text()))
          << state << ": " << str(table->item(r, 1)->text());
    for (QScrollArea* area : w.findChildren<QScrollArea*>())
      EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0) << state;
    keep(w, state);
  };
  fits("empty");
  click_company("가나상사");
  fits("chosen");
  click_result("연결됨");
  type_into("memo", "담당자 외근, 오후 3시 이후");
  click("in_3_days");
  click("save");
  fits("saved");
  // The menu as the user sees it: popped up where it was asked for, at its full size and moved
  // inside the screen where it would not fit.
  dialogs_.on_menu = [&](QMenu& menu, const QPoint& at) {
    // Unlike exec, popup returns at once, so the open menu can be measured and then hidden in the
    // same call. The hook runs inside pop_up, and with no menu_choice set the report ends without
    // a question.
    menu.popup(at);
    QCoreApplication::processEvents();
    EXPECT_EQ(menu.size(), menu.sizeHint());
    EXPECT_TRUE(menu.screen()->geometry().contains(menu.geometry()))
        << menu.geometry().x() << "," << menu.geometry().y() << " " << menu.width() << "x" << menu.height();
    for (QAction* entry : menu.actions())
      EXPECT_GE(menu.actionGeometry(entry).width(), menu.fontMetrics().horizontalAdvance(entry->text()))
          << str(entry->text());
    keep(menu, "report_menu");
    menu.hide();
  };
  click("report");
}

// The helper on the ledger a real day left behind: the console program's run against the sample
// world fills the ledger, then a caller works through companies it found.
class CallHelperAfterADay : public CallHelperTest {
 protected:
  struct Found {
    std::int64_t id = 0;
    std::string name, phone;
  };

  void SetUp() override {
    CallHelperTest::SetUp();
    const std::filesystem::path home = day_.path();
    {
      // The inner block closes the stream, so the settings are fully on disk before the program
      // starts. The input and output directories are relative, which is why the program's working
      // directory is set to home below.
      std::ofstream env(home / ".env");
      for (const auto& line : world_.env_lines()) env << line << "\n";
      env << "INPUT_DIR=input\nOUTPUT_DIR=output\n" << kit::kQuickDaySettings;
    }
    world_.write_company_list(home / "input" / "예시_업체명단.xlsx");
    kit::Program telcon = kit::isolated_program(TELCON_PATH, home);
    telcon.cwd = home;
    telcon.timeout_seconds = 240;
    const kit::ProgramResult run = kit::run_program(telcon, {"run"}, kit::OutputFiles{home / "run.log", {}});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    // The helper and the checks below both use the day's ledger instead of the fixture's own.
    db_.reset();
    // The host holds a reference to this configuration, so the helper opened later connects to the
    // day's ledger as well. The old connection is dropped before the new one replaces it, and
    // con() then serves both the checks and the lookups.
    cfg.data_dir = home / "data";
    cfg.db_path = cfg.data_dir / "companies.db";
    db_.emplace(store::connect(cfg.db_path));
  }

  // Applies the conditions a listed company must meet: found, with a phone, not marked
  // do-not-call. Ordering by id makes the choice of the three companies below repeatable.
  std::vector<Found> found_with_a_phone() {
    SQLite::Statement q(con(),
                        "SELECT id, name, phone FROM companies WHERE status = ? AND phone <> '' AND dnc = 0 "
                        "ORDER BY id");
    q.bind(1, std::string(store::FOUND));
    std::vector<Found> out;
    while (q.executeStep())
      out.push_back({q.getColumn(0).getInt64(), q.getColumn(1).getString(), q.getColumn(2).getString()});
    return out;
  }
  // Appends the condition itself, so the text passed in must stop after the table name.
  std::string of(const Found& c, const std::string& select_from) {
    return count(select_from + " WHERE company_id = " + std::to_string(c.id));
  }

  // A member, so the sample world exists before the program runs in SetUp and lasts until the test
  // is over.
  sim::World world_;
  kit::TempDir day_;
};

TEST_F(CallHelperAfterADay, CallsWrongNumbersAndRefusalsLandInTheLedgerTheRunLeft) {
  const std::vector<Found> found = found_with_a_phone();
  // The three steps below each change their company for good, so each needs one of its own.
  ASSERT_GE(found.size(), 3u) << "the sample day finds companies with a phone";
  const Found& called = found[0];
  const Found& wrong = found[1];
  const Found& refused = found[2];
  EXPECT_EQ(count("SELECT COUNT(*) FROM calls"), "0");
  open();
  pick_view("전체");
  const std::vector<std::string> shown = listed();
  // The list may hold more than these, for example companies with only a mobile number, so each
  // name is looked for instead of comparing whole lists.
  for (const Found& c : found)
    EXPECT_NE(std::find(shown.begin(), shown.end(), c.name), shown.end()) << c.name;

  // A call result with a memo and a call-back date.
  click_company(called.name);
  EXPECT_EQ(text_of("heading"), called.name);
  click_result("연결됨");
  type_into("memo", "담당자 다음 주 복귀");
  type_into("next_call", "2026-11-20");
  click("save");
  EXPECT_EQ(message(), "저장: " + called.name + " - 연결됨");
  EXPECT_EQ(of(called,
               "SELECT phone || '|' || result || '|' || memo || '|' || next_call || '|' || source "
               "FROM calls"),
            called.phone + "|연결됨|담당자 다음 주 복귀|2026-11-20|화면");
  EXPECT_EQ(company(called.id).call_result, "연결됨");
  EXPECT_EQ(company(called.id).next_call, "2026-11-20");
  EXPECT_EQ(company(called.id).phone, called.phone);

  // A wrong number reported from the menu: the number leaves the company for good and a report
  // carrying the day's verdict waits to go out.
  const std::string verdict_rule =
      count("SELECT rule_version FROM findings WHERE company_id = " + std::to_string(wrong.id) +
            " AND phone = '" + wrong.phone + "' ORDER BY id DESC LIMIT 1");
  click_company(wrong.name);
  dialogs_.menu_choice = "없는 번호";
  dialogs_.answers = {true};
  click("report");
  // A search limited to position 0 tests the start of the text. The status after it is left open,
  // because it depends on whether the company has another number.
  EXPECT_EQ(message().rfind(wrong.name + " " + wrong.phone + ": '없는 번호'(으)로 지웠습니다 (상태: ", 0), 0u)
      << message();
  EXPECT_EQ(company(wrong.id).phone, "");
  EXPECT_EQ(of(wrong, "SELECT number || '|' || reason FROM bad_numbers"),
            wrong.phone + "|오판 신고: 없는 번호");
  EXPECT_EQ(of(wrong, "SELECT number || '|' || kind || '|' || rule_version FROM feedback_out"),
            wrong.phone + "|없는 번호|" + verdict_rule);
  // Two empty versions would also have passed the comparison above, so the run must really have
  // stored one.
  EXPECT_FALSE(verdict_rule.empty());
  ASSERT_TRUE(host_.run_next_post());
  EXPECT_EQ(message(), "이 PC에서 판단하는 방식이라 오판 신고는 이 PC에만 기록했습니다.");
  EXPECT_EQ(of(wrong, "SELECT sent FROM feedback_out"), "2");

  // A do-not-call request.
  pick_view("전체");
  click_company(refused.name);
  type_into("memo", "영업 전화 사절");
  dialogs_.answers = {true};
  click("refuse");
  EXPECT_EQ(message(), refused.name + ": 연락 거부로 표시하고 제외했습니다.");
  const store::Company after = company(refused.id);
  EXPECT_EQ(after.dnc, 1);
  EXPECT_EQ(after.status, store::CompanyStatus::EXCLUDED);
  EXPECT_EQ(after.phone, "");
  EXPECT_EQ(of(refused, "SELECT result || '|' || memo || '|' || phone || '|' || source FROM calls"),
            "연락 거부|영업 전화 사절|" + refused.phone + "|화면");
  EXPECT_EQ(of(refused, "SELECT COUNT(*) FROM bad_numbers"), "0");

  // Over the whole day's ledger, only the call result and the refusal are calls, and only the
  // wrong number made a report.
  EXPECT_EQ(count("SELECT COUNT(*) FROM calls"), "2");
  EXPECT_EQ(count("SELECT COUNT(*) FROM feedback_out"), "1");
  pick_view("전체");
  const std::vector<std::string> names = listed();
  EXPECT_EQ(std::find(names.begin(), names.end(), refused.name), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), called.name), names.end());
  EXPECT_TRUE(host_.errors.empty()) << host_.errors.front();
}

// A writer in another process keeps the ledger busy with transactions while the helper works.
class BusyWriter {
 public:
  // Two pipes join the processes: the child writes one byte when its first transaction is
  // committed, and the parent writes one to end the loop. The constructor returns only after the
  // first byte, so the test's work does not begin before the writer is running.
  explicit BusyWriter(const std::filesystem::path& ledger) {
    int ready[2], stop[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(stop[1]);
      // The exit code is how the child reports trouble: 0 after a normal stop, 3 if any ledger
      // call threw. It leaves through _exit, so the parent's exit handlers and test state copied
      // by the fork are not run a second time.
      int code = 0;
      try {
        SQLite::Database con = store::connect(ledger);
        for (int round = 0; round < 1000000; ++round) {
          // Takes the write lock at the start of the transaction, so the helper's own writes
          // really have to wait for it. The update touches rows with dnc at 0 and leaves their
          // numbers and results alone.
          con.exec("BEGIN IMMEDIATE");
          con.exec("UPDATE companies SET updated_at = '2026-11-02', note = 'run " + std::to_string(round) +
                   "' WHERE dnc = 0");
          con.exec("COMMIT");
          if (round == 0 && ::write(ready[1], "r", 1) != 1) break;
          // The 2 millisecond wait is both the pause and the check for the stop byte: poll gives 0
          // on timeout and the loop goes on, or a positive value once the parent has written.
          pollfd p{stop[0], POLLIN, 0};
          // A run pauses between its writes (fetching, judging); a tight loop would only starve others.
          if (::poll(&p, 1, 2) > 0) break;
        }
      } catch (...) {
        code = 3;
      }
      ::_exit(code);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    stop_ = stop[1];
    char byte = 0;
    // The parent has closed its own copy of the writing end, so a child that dies before its first
    // commit gives end of file here and an exception instead of an endless wait.
    if (::read(ready[0], &byte, 1) != 1) throw std::runtime_error("writer did not start");
    ::close(ready[0]);
  }
  // The writer's exit code.
  int finish() {
    // The writer may have finished its rounds already; then nobody reads the stop.
    void (*before)(int) = ::signal(SIGPIPE, SIG_IGN);
    // The result is ignored on purpose: with the reader gone the write fails, which is no error
    // here. SIGPIPE is ignored only around this call, since by default it would end the test
    // program.
    [[maybe_unused]] const ssize_t told = ::write(stop_, "s", 1);
    ::signal(SIGPIPE, before);
    ::close(stop_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // A child ended by a signal has no exit code, so it is reported as -1 and cannot pass for a
    // clean 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
};

TEST_F(CallHelperTest, BadNumbersAndRefusalsStayOutWhileARunWrites) {
  add_fixture();
  // The extra rows make each of the writer's updates and each list refresh cover hundreds of
  // companies instead of a handful.
  for (int i = 0; i < 300; ++i)
    add_company("동명상사" + std::to_string(i),
                {{"status", std::string(store::FOUND)}, {"phone", "02-300-" + std::to_string(1000 + i)}});
  open();
  // Started after the helper is open, so opening is not part of the contest; from here to finish,
  // every save, refusal and report competes with the writer.
  BusyWriter run(cfg.db_path);
  pick_view("전체");
  click_company("가나상사");
  click_result("다른 회사");
  // Three prompts follow in turn: the report offer after the save is declined, then the refusal
  // and the menu report are confirmed. Each answer is set just before the click that uses it.
  dialogs_.answers = {false};
  click("save");
  click_company("마바산업");
  dialogs_.answers = {true};
  click("refuse");
  click_company("사아물산");
  dialogs_.menu_choice = "기타";
  dialogs_.answers = {true};
  click("report");
  for (int i = 0; i < 5; ++i) {
    // Alternating the views forces fresh reads while the writer is still at work. The four names
    // are the three companies just removed and the one that was do-not-call from the start.
    pick_view(i % 2 ? "미통화" : "전체");
    for (const std::string& name : listed())
      EXPECT_TRUE(name != "가나상사" && name != "마바산업" && name != "사아물산" && name != "자차무역")
          << name;
  }
  EXPECT_EQ(run.finish(), 0);
  EXPECT_TRUE(host_.errors.empty()) << host_.errors.front();
  // One comes from the wrong-company save and one from the menu report; the refusal adds none.
  // Only the menu report was agreed to, so one posted job is waited for below.
  EXPECT_EQ(count("SELECT COUNT(*) FROM bad_numbers"), "2");
  EXPECT_EQ(company(maba).dnc, 1);
  EXPECT_TRUE(host_.run_next_post());
}

}  // namespace
}  // namespace telvane::gui

namespace telvane::gui {
namespace {

TEST(CallHelperOpening, EveryPressOfTheMainWindowButtonOpensAnotherHelper) {
  testing::ensure_application();
  testing::WindowFixture fixture;
  // Written before the application object is built and reloaded, since the button is shown only
  // according to these settings.
  fixture.write_settings({"SHOW_CALL_HELPER=1"});
  AppOptions options;
  options.dialogs = fixture.dialogs;
  options.open_call_helper = open_call_helper;
  App app(std::move(options));
  app.show();
  app.reload();
  QPushButton* button = nullptr;
  // The button is found by its visible text. The visibility check matters because findChildren
  // also returns hidden buttons.
  for (QPushButton* b : app.findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("통화 도우미")) button = b;
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible());
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::mouseClick(button, Qt::LeftButton);
  // The helpers are children of the main window and yet windows of their own. Two clicks must give
  // two of them, each with its own ledger connection, not one brought to the front.
  const QList<CallHelper*> helpers = app.findChildren<CallHelper*>();
  ASSERT_EQ(helpers.size(), 2);
  for (CallHelper* h : helpers) {
    EXPECT_TRUE(h->isWindow());
    EXPECT_TRUE(h->has_ledger());
  }
  EXPECT_TRUE(fixture.dialogs->shown.empty());
  for (CallHelper* h : helpers) h->close();
  // Closed helpers are only queued for deletion. Once the queue is worked off, the main window
  // must not hold on to any of them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(app.findChildren<CallHelper*>().isEmpty());
}

// The helper asks, pops up and opens addresses through the main window's dialogs: one interface
// answers every window.
TEST(CallHelperOpening, TheHelperAsksAndOpensAddressesThroughTheMainWindowsDialogs) {
  testing::ensure_application();
  testing::WindowFixture fixture;
  fixture.write_settings({"SHOW_CALL_HELPER=1", "FEEDBACK=never"});
  AppOptions options;
  options.dialogs = fixture.dialogs;
  options.open_call_helper = open_call_helper;
  App app(std::move(options));
  // Loads the settings first, because the ledger path used to add the company is taken from the
  // application's configuration.
  app.reload();
  {
    // The block closes this connection before the helper opens its own. The finding has one good
    // address and one with a script scheme, so the two buttons below must behave differently.
    SQLite::Database db = store::connect(app.config().db_path);
    const std::int64_t id = kit::add_company(db, "가나상사",
                                             {{"status", std::string(store::FOUND)},
                                              {"phone", "02-1234-5678"},
                                              {"phone_src", "홈페이지"},
                                              {"found_at", "2026-11-01"}});
    kit::insert_row(db, "findings",
                    {{"company_id", std::to_string(id)},
                     {"verdict", "확보"},
                     {"run_date", "2026-11-01"},
                     {"source", "정밀조회"},
                     {"phone", "02-1234-5678"},
                     {"snippet_url", "https://ganada.co.kr/contact"},
                     {"evidence_url", "javascript:alert(1)"}});
  }
  app.show();
  QPushButton* button = nullptr;
  for (QPushButton* b : app.findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("통화 도우미")) button = b;
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EQ(app.findChildren<CallHelper*>().size(), 1);
  CallHelper* helper = app.findChildren<CallHelper*>().front();
  auto* table = helper->findChild<QTableWidget*>("companies");
  ASSERT_EQ(table->rowCount(), 1);
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0, 0)).center());
  ASSERT_NE(helper->current_company(), 0);
  const auto press = [&](const char* name) {
    QTest::mouseClick(helper->findChild<QPushButton*>(name), Qt::LeftButton);
  };
  press("open_url");
  press("open_evidence");
  // One address for two presses: the second was refused, as the message line shows, and did not
  // reach the shared dialogs.
  EXPECT_EQ(fixture.dialogs->opened_urls, (std::vector<std::string>{"https://ganada.co.kr/contact"}));
  EXPECT_EQ(helper->findChild<QLabel*>("message")->text(), QStringLiteral("열 수 있는 주소가 없습니다."));

  // These dialogs pick the entry by its full visible text, unlike the test dialogs above, which go
  // by the data of the entry.
  fixture.dialogs->menu_entry = QStringLiteral("기타 - 그 밖의 잘못된 번호");
  fixture.dialogs->yes_no_answers = {true};
  press("report");
  ASSERT_EQ(fixture.dialogs->texts("menu").size(), 1u);
  const std::vector<std::string> asked = fixture.dialogs->texts("yes_no");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].rfind("가나상사 02-1234-5678\n\n'기타' 번호로 신고할까요?", 0), 0u) << asked[0];
  // The parent recorded with the question must be the helper, not the main window, so that the box
  // appears over the window the caller is working in.
  EXPECT_EQ(fixture.dialogs->shown.back().parent, helper) << "the question belongs to the helper";
  EXPECT_EQ(helper->current_company(), 0) << "the reported number is gone";
  helper->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace telvane::gui
