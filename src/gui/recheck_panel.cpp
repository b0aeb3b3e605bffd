/*
 * Builds the re-check form from the configuration and the scheduled run's status, and turns its
 * fields into one RecheckChoice that is checked, saved or used for a test mail. The sender note
 * and the test mail's result come from detached threads, which hand their text back to the UI
 * thread through a queued call. Both share one info line, and the counter info_asked_ decides
 * whether an arriving answer is still the newest request. A second counter, common to all panels,
 * tells when no background work is left.
 */
#include "gui/recheck_panel.h"

#include <atomic>
#include <thread>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/recheck_actions.h"
#include "app/recheck_settings.h"
#include "gui/main_window.h"
#include "ops/scheduler.h"
#include "store/paths.h"
#include "util/dates.h"
#include "util/text_util.h"

namespace telvane::gui {
namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
std::string s(const QString& text) { return text.toStdString(); }

constexpr int kLabelWidth = 110;
constexpr int kWrapWidth = 600;
constexpr const char* kFirstTime = "09:00";
constexpr const char* kNote =
    "재검색 날짜가 된 업체만 찾습니다. PC가 꺼져 있어 놓친 자동 확인은 PC를 켜면 한 번 실행됩니다.";

QLabel* muted(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setProperty("muted", true);
  return label;
}

QLabel* row_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFixedWidth(kLabelWidth);
  return label;
}

}  // namespace

RecheckPanel::RecheckPanel(QWidget* parent, App& app) : QWidget(parent), app_(app) {
  const auto& config = app_.config();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);

  auto* period_row = new QHBoxLayout();
  period_ = new QComboBox(this);
  period_->setObjectName("period");
  for (const auto& p : app::PERIODS) period_->addItem(q(p.label));
  const QString shown = q(app::period_label(config.recheck_period_days));
  // A value written in the settings file that has no label of its own is shown as it stands.
  if (period_->findText(shown) < 0) period_->addItem(shown);
  period_->setCurrentText(shown);
  period_row->addWidget(row_label(QStringLiteral("정기 재검색"), this));
  period_row->addWidget(period_);
  period_row->addWidget(muted(QStringLiteral("  번호를 못 찾은 업체를 이 간격마다 다시 찾음"), this));
  period_row->addStretch(1);
  column->addLayout(period_row);

  // Read once for both the check box and the note, so the two agree when the panel opens; an empty
  // status leaves the box unchecked.
  const std::string status = ops::task_status();
  auto* daily_row = new QHBoxLayout();
  daily_ = new QCheckBox(QStringLiteral("매일 자동으로 확인 (PC가 켜져 있을 때)"), this);
  daily_->setObjectName("daily");
  daily_->setChecked(!status.empty());
  time_ = new QComboBox(this);
  time_->setObjectName("time");
  time_->setEditable(true);
  for (const auto& t : app::daily_times()) time_->addItem(q(t));
  time_->setCurrentText(QString::fromLatin1(kFirstTime));  // whatever is registered
  daily_row->addWidget(daily_);
  daily_row->addWidget(new QLabel(QStringLiteral("  시각"), this));
  daily_row->addWidget(time_);
  daily_row->addStretch(1);
  column->addLayout(daily_row);

  note_ = muted(QString(), this);
  note_->setObjectName("schedule_note");
  note_->setWordWrap(true);
  note_->setMaximumWidth(kWrapWidth);
  show_schedule(status);
  column->addWidget(note_);

  auto* frame = new QGroupBox(QStringLiteral("새로 찾으면 메일로 알림 (자동 확인 때)"), this);
  auto* grid = new QGridLayout(frame);
  email1_ = new QLineEdit(frame);
  email1_->setObjectName("email1");
  email2_ = new QLineEdit(frame);
  email2_->setObjectName("email2");
  // The non-empty addresses in order: a lone second address shows in the first row.
  const auto& emails = config.notify_emails;
  if (!emails.empty()) email1_->setText(q(emails[0]));
  if (emails.size() > 1) email2_->setText(q(emails[1]));
  auto* test_button = new QPushButton(QStringLiteral("시험 발송"), frame);
  test_button->setObjectName("test_mail");
  // Push buttons in a dialog are auto-default, so without this Enter in an address field could
  // send a test mail.
  test_button->setAutoDefault(false);
  grid->addWidget(row_label(QStringLiteral("1차 메일"), frame), 0, 0);
  grid->addWidget(email1_, 0, 1);
  grid->addWidget(test_button, 0, 2);
  grid->addWidget(row_label(QStringLiteral("2차 메일"), frame), 1, 0);
  grid->addWidget(email2_, 1, 1);
  info_ = muted(q(app::ADDRESS_HINT), frame);
  info_->setObjectName("mail_info");
  info_->setWordWrap(true);
  info_->setMaximumWidth(kWrapWidth);
  grid->addWidget(info_, 2, 0, 1, 3);
  column->addWidget(frame);
  connect(test_button, &QPushButton::clicked, this, &RecheckPanel::test);

  // Started last because the answer goes to info_. The job captures a copy of the configuration,
  // as it runs on another thread and may outlast the panel.
  in_background([config] { return app::sender_info(config); });
}

RecheckPanel::~RecheckPanel() = default;

// Takes the fields as they stand, without trimming. Checking, storing and the test mail all start
// from this snapshot, so they judge the same input.
app::RecheckChoice RecheckPanel::choice() const {
  app::RecheckChoice c;
  c.period_label = s(period_->currentText());
  c.email1 = s(email1_->text());
  c.email2 = s(email2_->text());
  c.daily = daily_->isChecked();
  c.time = s(time_->currentText());
  return c;
}

store::SettingsValues RecheckPanel::values() const { return app::recheck_values(choice()); }

QString RecheckPanel::check() const { return q(app::recheck_error(choice())); }

std::pair<bool, std::string> RecheckPanel::save() {
  const app::RecheckChoice c = choice();
  // The same snapshot is checked and then stored; an error returns before anything is written.
  if (auto error = app::recheck_error(c); !error.empty()) return {false, error};
  const auto saved = app::save_recheck(app_.config().env_path, c, store::exe_dir());
  // The values are in the file by now, whatever became of the daily run.
  app_.reload();
  // The status is read again whether or not saving the daily run succeeded, so the note shows what
  // is registered now and not what was asked for.
  show_schedule(ops::task_status());
  return {saved.ok, saved.message};
}

// Uses the addresses as typed, saved or not, with the stored configuration for the rest. Addresses
// that are blank after trimming are left out, so either field alone is enough.
void RecheckPanel::test() {
  const app::RecheckChoice c = choice();
  const std::string error = app::recheck_error(c);
  std::vector<std::string> emails;
  for (const auto& e : {c.email1, c.email2})
    if (auto t = util::trim(e); !t.empty()) emails.emplace_back(t);
  if (!error.empty() || emails.empty()) {
    show_info(q(error.empty() ? app::ADDRESSES_FIRST : error));
    return;
  }
  // The waiting text must come before the job starts, since both raise info_asked_. If the
  // constructor left it at 1, this makes it 2 and the job takes 3: a late sender note holding 1 is
  // dropped, and the result holding 3 replaces the waiting text. The other way round, the result
  // would be dropped.
  show_info(QStringLiteral("시험 메일 보내는 중…"));
  in_background([config = app_.config(), emails, day = util::today()]() -> std::optional<std::string> {
    return app::send_test_notice(config, emails, day);
  });
}

QString RecheckPanel::info_text() const { return info_->text(); }

void RecheckPanel::show_schedule(const std::string& status) {
  note_->setText(q(kNote) + (status.empty() ? QString() : QStringLiteral("  [%1]").arg(q(status))));
}

// Leaves info_asked_ alone, so showing an answer does not count as a new request. An unchanged
// text returns early and emits no signal.
void RecheckPanel::set_info(const QString& text) {
  if (info_->text() == text) return;
  info_->setText(text);
  // Sizes settled first, so a window that refits on the signal sees the new height.
  if (auto* frame = info_->parentWidget(); frame && frame->layout()) frame->layout()->activate();
  // The outer layout follows the group box's, because its size is worked out from the inner one.
  if (layout()) layout()->activate();
  emit contentGrew();
}

void RecheckPanel::show_info(const QString& text) {
  ++info_asked_;
  set_info(text);
}

namespace {

std::atomic<int> background_open{0};  // jobs started whose text is not handled yet

}  // namespace

bool RecheckPanel::background_idle() { return background_open.load() == 0; }

// The job must not touch widgets, as it runs off the UI thread, and must handle its own
// exceptions, since one that leaves a thread function ends the program.
void RecheckPanel::in_background(std::function<std::optional<std::string>()> job) {
  const int asked = ++info_asked_;
  // Counted before the thread exists, so background_idle() cannot report idle between the start
  // and the thread's first step.
  background_open.fetch_add(1);
  std::thread([job = std::move(job), panel = QPointer<RecheckPanel>(this), asked] {
    std::optional<std::string> text = job();
    // With no text nothing is queued, so the count has to drop here.
    if (!text) {
      background_open.fetch_sub(1);
      return;
    }
    // The application object receives the call, not the panel, so the count still drops when the
    // panel has been destroyed. The QPointer is tested inside the queued call, on the UI thread,
    // because the panel may go while the call waits.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [panel, asked, text = q(*text)] {
          if (panel && panel->info_asked_ == asked) panel->set_info(text);
          background_open.fetch_sub(1);
        },
        Qt::QueuedConnection);
  }).detach();
}

}  // namespace telvane::gui
