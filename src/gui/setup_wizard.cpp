/*
 * Leads the user through the setup steps in one dialog, whose heading, message line and buttons
 * stay while the page in the middle is rebuilt for each step. Typed keys are kept in values_,
 * which outlives the pages, and a key test reads them from there or from the configuration. Tests
 * run on detached threads and report back through a queued call to the UI thread. The first step
 * cannot be left forwards until naver_ok_ is true; the last one closes the wizard, either with a
 * reload of the main window or by starting a trial run.
 */
#include "gui/setup_wizard.h"

#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "app/key_tests.h"
#include "gui/main_window.h"
#include "gui/placement.h"
#include "gui/recheck_panel.h"
#include "util/text_util.h"

namespace telvane::gui {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& text) { return text.toStdString(); }

constexpr int kLabelWidth = 110;

struct StepText {
  const char* name;
  const char* subtitle;
};

// Looked up by step - 1, so the order here must match the cases in show_step().
const StepText kStepTexts[Wizard::kSteps] = {
    {"네이버 검색 키", "업체 검색에 쓰는 네이버 검색 API 키입니다. (무료, 하루 25,000회)"},
    {"구글 검색 키 (선택)", "구글 검색을 함께 쓰면 더 많이 찾습니다. 없으면 네이버만으로 동작합니다."},
    {"국세청 키 (선택)", "폐업한 업체를 자동으로 걸러냅니다. (공공데이터포털, 무료)"},
    {"정기 재검색·알림 (선택)", "한 번 조회한 명단을 정해진 간격으로 다시 찾아, 새로 나오면 알려 드립니다."},
    {"결과 폴더·시험 조회", "명단·결과를 둘 폴더를 확인하고, 3곳만 시험 조회해 결과 파일이 나오는지 봅니다."},
};

const char* const kGateRefusal = "먼저 [확인]을 눌러 연결을 확인해 주세요.";

QUrl naver_console_url() {
  return QUrl(QStringLiteral("https://console.ncloud.com/naver-service/application"));
}
QUrl serper_url() { return QUrl(QStringLiteral("https://serper.dev")); }
QUrl data_portal_url() {
  QUrl url(QStringLiteral("https://www.data.go.kr/tcs/dss/selectDataSetList.do"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("keyword"), QStringLiteral("국세청_사업자등록정보"));
  url.setQuery(query);
  return url;
}

}  // namespace

Wizard::Wizard(App& app, FolderChooser choose_folder)
    : QDialog(&app), app_(app), choose_folder_(std::move(choose_folder)) {
  setWindowTitle(QStringLiteral("Telvane - 설정 마법사"));
  setModal(true);
  setAttribute(Qt::WA_DeleteOnClose);
  const auto& config = app_.config();
  // Keys already in the configuration open the first step without a new test, but only when both
  // parts are present.
  naver_ok_ = !config.naver_client_id.empty() && !config.naver_client_secret.empty();

  auto* column = new QVBoxLayout(this);
  heading_ = new QLabel(this);
  heading_->setObjectName("title");
  subtitle_ = new QLabel(this);
  subtitle_->setObjectName("subtitle");
  subtitle_->setProperty("muted", true);
  subtitle_->setWordWrap(true);
  column->addWidget(heading_);
  column->addWidget(subtitle_);
  body_holder_ = new QVBoxLayout();
  column->addLayout(body_holder_, 1);
  message_ = new QLabel(this);
  message_->setObjectName("message");
  message_->setWordWrap(true);
  message_->setMaximumWidth(600);
  message_->setStyleSheet(QStringLiteral("color: #1a5fb4;"));
  column->addWidget(message_);

  auto* buttons = new QHBoxLayout();
  back_ = new QPushButton(QStringLiteral("< 이전"), this);
  skip_ = new QPushButton(QStringLiteral("건너뛰기"), this);
  next_ = new QPushButton(QStringLiteral("다음 >"), this);
  back_->setObjectName("back");
  skip_->setObjectName("skip");
  next_->setObjectName("next");
  // Without this, Enter in a key field could press one of these buttons and change the page.
  for (QPushButton* b : {back_, skip_, next_}) b->setAutoDefault(false);
  buttons->addWidget(back_);
  buttons->addStretch(1);
  buttons->addWidget(skip_);
  buttons->addWidget(next_);
  column->addLayout(buttons);
  connect(back_, &QPushButton::clicked, this, &Wizard::back);
  // Skipping is the same as going on: what was typed stays in values_. The gate of the first step
  // holds for both buttons, since it sits in forward().
  connect(skip_, &QPushButton::clicked, this, &Wizard::forward);
  connect(next_, &QPushButton::clicked, this, &Wizard::forward);

  // Has to come after the labels, body_holder_ and the buttons are created, because show_step()
  // writes to all of them.
  show_step(1);
  // A fixed size keeps the window from changing shape as pages of different length replace each
  // other.
  setFixedSize(680, 600);
  center(this, 680, 600);
}

Wizard::~Wizard() = default;

// A typed value wins even when it is empty, so clearing a field does not bring the configured key
// back. A key without a branch here starts out as an empty field.
std::string Wizard::value_or_configured(const std::string& key) const {
  if (auto it = values_.find(key); it != values_.end()) return it->second;
  const auto& c = app_.config();
  if (key == "NAVER_CLIENT_ID") return c.naver_client_id;
  if (key == "NAVER_CLIENT_SECRET") return c.naver_client_secret;
  if (key == "SERPER_API_KEY") return c.serper_api_key;
  if (key == "NTS_SERVICE_KEY") return c.nts_service_key;
  return {};
}

// The step must lie between 1 and kSteps, as it indexes kStepTexts without a check.
void Wizard::show_step(int step) {
  step_ = step;
  if (body_) {
    body_holder_->removeWidget(body_);
    // The page goes at once, together with its fields and buttons. A handler of a button on the
    // page must therefore not call show_step(), which would delete the button while its click is
    // still being handled; back(), skip and next belong to the dialog itself.
    delete body_;
  }
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("step%1").arg(step));
  auto* body = new QVBoxLayout(body_);
  body->setContentsMargins(0, 0, 0, 0);
  body_holder_->addWidget(body_);
  // Keeps a test result or refusal from the previous page from standing under the new one.
  message_->clear();
  const StepText& text = kStepTexts[step - 1];
  heading_->setText(QStringLiteral("%1/%2  %3").arg(step).arg(kSteps).arg(QString::fromUtf8(text.name)));
  subtitle_->setText(QString::fromUtf8(text.subtitle));
  switch (step) {
    case 1:
      build_naver_page(body);
      break;
    case 2:
      build_google_page(body);
      break;
    case 3:
      build_nts_page(body);
      break;
    case 4:
      build_recheck_page(body);
      break;
    case 5:
      build_last_page(body);
      break;
    default:
      break;
  }
  body->addStretch(1);
  // A child added to a window already on screen is not shown at once by itself.
  body_->show();
  back_->setEnabled(step > 1);
  // Steps 2 to 4 are the optional ones; the first is gated and the last has nothing after it.
  skip_->setEnabled(step >= 2 && step <= 4);
  next_->setText(step == kSteps ? QStringLiteral("마치기") : QStringLiteral("다음 >"));
}

void Wizard::forward() {
  if (step_ == 1 && !naver_ok_) {
    message_->setText(QString::fromUtf8(kGateRefusal));
    return;
  }
  if (step_ == kSteps) {
    // The wizard closes before the main window reloads. Reading app_ afterwards still works
    // because WA_DeleteOnClose deletes the dialog later, from the event loop, and not inside
    // accept().
    accept();
    app_.reload();
    return;
  }
  show_step(step_ + 1);
}

void Wizard::back() {
  if (step_ > 1) show_step(step_ - 1);
}

// Like add_button() and add_key_field(), this parents its widgets to body_, so show_step() must
// set the new body_ before it calls a build method. The widgets are then deleted with their page.
void Wizard::add_lines(QVBoxLayout* body, const QStringList& lines) {
  for (const QString& line : lines) {
    auto* label = new QLabel(line, body_);
    label->setWordWrap(true);
    body->addWidget(label);
  }
}

QPushButton* Wizard::add_button(QVBoxLayout* body, const QString& text) {
  auto* row = new QHBoxLayout();
  auto* button = new QPushButton(text, body_);
  button->setAutoDefault(false);
  row->addWidget(button);
  // The stretch takes up the rest of the row, so the button stays at its natural width on the
  // left.
  row->addStretch(1);
  body->addLayout(row);
  return button;
}

// The key serves as the field's object name, as its entry in values_ and as the name
// value_or_configured() looks up, so a new field also needs a branch there to show its configured
// value.
void Wizard::add_key_field(QVBoxLayout* body, const QString& label_text, const std::string& key) {
  auto* row = new QHBoxLayout();
  auto* label = new QLabel(label_text, body_);
  label->setFixedWidth(kLabelWidth);
  auto* field = new QLineEdit(body_);
  field->setObjectName(q(key));
  field->setEchoMode(QLineEdit::Password);
  field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));  // "•"
  // Filled in before the signal is connected, so prefilling does not count as typing and values_
  // holds only keys whose text was changed.
  field->setText(q(value_or_configured(key)));
  // The stored copy is trimmed while the field keeps its text, so a key pasted with spaces around
  // it is tested without them.
  connect(field, &QLineEdit::textChanged, this,
          [this, key](const QString& text) { values_[key] = std::string(util::trim(s(text))); });
  row->addWidget(label);
  row->addWidget(field, 1);
  body->addLayout(row);
}

void Wizard::build_naver_page(QVBoxLayout* body) {
  add_lines(
      body,
      {QStringLiteral(
           "① 아래 [발급 페이지 열기] → 네이버 클라우드 플랫폼 로그인 → NAVER API HUB → Application 등록"),
       QStringLiteral("② 사용할 API에서 '검색(웹문서·지역)'을 고르고 저장"),
       QStringLiteral("③ 인증 정보의 Client ID와 Client Secret을 복사해 아래 칸에 붙여 넣기")});
  connect(add_button(body, QStringLiteral("발급 페이지 열기")), &QPushButton::clicked, this,
          [this] { app_.dialogs().open_url(naver_console_url()); });
  add_key_field(body, QStringLiteral("Client ID"), "NAVER_CLIENT_ID");
  add_key_field(body, QStringLiteral("Client Secret"), "NAVER_CLIENT_SECRET");
  // The number is this page's step: it selects the keys, the test and the page on which the result
  // may appear.
  connect(add_button(body, QStringLiteral("확인 (연결 시험)")), &QPushButton::clicked, this,
          [this] { start_test(1); });
}

// Built like the first page, but its test result does not hold the user back, since forward()
// looks at naver_ok_ alone.
void Wizard::build_google_page(QVBoxLayout* body) {
  add_lines(body,
            {QStringLiteral(
                 "serper.dev(구글 검색 API)에 가입하고 API Key를 복사해 붙여 넣기 (가입 때 2,500회 무료, "
                 "이후 유료)"),
             QStringLiteral("검색 비용은 고객님 계정에서 직접 나갑니다.")});
  connect(add_button(body, QStringLiteral("serper.dev 열기")), &QPushButton::clicked, this,
          [this] { app_.dialogs().open_url(serper_url()); });
  add_key_field(body, QStringLiteral("Serper API Key"), "SERPER_API_KEY");
  connect(add_button(body, QStringLiteral("확인 (1회 검색)")), &QPushButton::clicked, this,
          [this] { start_test(2); });
}

void Wizard::build_nts_page(QVBoxLayout* body) {
  add_lines(
      body,
      {QStringLiteral("공공데이터포털 → '국세청_사업자등록정보 진위확인 및 상태조회 서비스' 활용신청"),
       QStringLiteral("→ 마이페이지의 일반 인증키(Decoding)를 복사해 붙여 넣기. 발급 직후 1~2시간은 안 될 수 "
                      "있습니다.")});
  connect(add_button(body, QStringLiteral("공공데이터포털 열기")), &QPushButton::clicked, this,
          [this] { app_.dialogs().open_url(data_portal_url()); });
  add_key_field(body, QStringLiteral("인증키"), "NTS_SERVICE_KEY");
  connect(add_button(body, QStringLiteral("확인 (1건 조회)")), &QPushButton::clicked, this,
          [this] { start_test(3); });
}

void Wizard::build_recheck_page(QVBoxLayout* body) {
  auto* panel = new RecheckPanel(body_, app_);
  body->addWidget(panel);
  // The plain panel pointer holds as long as the button can be clicked, as both belong to the same
  // page. Entries here are not kept in values_: until this button stores them they live in the
  // panel, and a rebuilt page starts from the configuration again.
  connect(add_button(body, QStringLiteral("저장")), &QPushButton::clicked, this, [this, panel] {
    const auto [ok, text] = panel->save();
    message_->setText((ok ? QStringLiteral("✔ ") : QStringLiteral("✖ ")) + q(text));
  });
}

void Wizard::build_last_page(QVBoxLayout* body) {
  // The chooser is passed on without being moved, because going back and forth builds this page
  // more than once.
  body->addWidget(new FolderRow(body_, app_, choose_folder_));
  add_lines(
      body,
      {QStringLiteral("[명단 넣고 시험 조회]를 누르면 명단 파일을 고르는 창이 열립니다."),
       QStringLiteral("지금은 3곳만 조회하고, 나머지는 다음 [조회 실행] 때 조회합니다."),
       QStringLiteral("명단이 아직 없으면 [마치기]를 누르고 나중에 메인 화면에서 [명단 넣기]를 하세요.")});
  connect(add_button(body, QStringLiteral("양식 받기")), &QPushButton::clicked, this,
          [this] { app_.save_template(); });
  connect(add_button(body, QStringLiteral("명단 넣고 시험 조회")), &QPushButton::clicked, this,
          &Wizard::add_list_and_test_run);
}

void Wizard::add_list_and_test_run() {
  // An empty result leaves the wizard open on this page, and no run starts.
  if (app_.add_list().empty()) return;
  // Taken before accept(), which marks the dialog for deletion, so that the call after it does not
  // go through a member.
  App& app = app_;
  accept();
  app.run_now(3);
}

// Steps 1 and 2 are matched by number and any other counts as the third, so a further key page
// needs its own branch in each choice below. Fields that were not changed are tested with the
// configured key.
void Wizard::start_test(int step) {
  const std::string first = step == 1   ? value_or_configured("NAVER_CLIENT_ID")
                            : step == 2 ? value_or_configured("SERPER_API_KEY")
                                        : value_or_configured("NTS_SERVICE_KEY");
  const std::string second = step == 1 ? value_or_configured("NAVER_CLIENT_SECRET") : std::string();
  const std::string refusal = step == 1   ? app::naver_refusal(first, second)
                              : step == 2 ? app::google_refusal(first)
                                          : app::nts_refusal(first);
  // Checked before the thread starts, so a refused key costs no request and its reason appears at
  // once.
  if (!refusal.empty()) {
    message_->setText(q(refusal));
    return;
  }
  message_->setText(QStringLiteral("확인 중…"));
  // The thread owns copies of everything it needs: it stores a proven key even when the wizard
  // is gone by then, and only its text is dropped.
  std::thread([config = app_.config(), step, first, second, wizard = QPointer<Wizard>(this)] {
    app::KeyTestOutcome outcome = step == 1   ? app::test_naver_keys(config, first, second)
                                  : step == 2 ? app::test_google_key(config, first)
                                              : app::test_nts_key(config, first);
    const QString text = q(app::outcome_text(outcome));
    // Queued to the application object, so the labels are touched on the UI thread. The wizard
    // pointer is tested when the call runs, not when it is queued, because the dialog may close in
    // between.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [wizard, step, ok = outcome.ok, text] {
          if (wizard) wizard->show_outcome(step, ok, text);
        },
        Qt::QueuedConnection);
  }).detach();
}

void Wizard::show_outcome(int step, bool ok, const QString& text) {
  // Set even when the user has moved to another page, and a failed test closes the gate again. The
  // text is pickier: a result for step 2 that arrives while step 3 is shown is dropped.
  if (step == 1) naver_ok_ = ok;
  if (step_ == step) message_->setText(text);
}

void open_setup_wizard(App& app) {
  auto* wizard = new Wizard(app);
  // show() returns at once, so the caller goes on while the wizard is open; the dialog frees
  // itself through the WA_DeleteOnClose set in its constructor.
  wizard->show();
}

}  // namespace telvane::gui
