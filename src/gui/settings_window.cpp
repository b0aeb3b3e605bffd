#include "gui/settings_window.h"

#include <algorithm>
#include <exception>

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/main_window.h"
#include "gui/placement.h"
#include "gui/recheck_panel.h"

namespace telvane::gui {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

constexpr int kWidth = 680;
constexpr int kHeight = 400;
constexpr int kMessageWrap = 640;
constexpr int kFieldChars = 34;

struct ScriptField {
  const char* key;
  const char* label;
};
const ScriptField kScriptFields[] = {
    {"MY_COMPANY", "통화 안내 문구 - 내 회사명"},
    {"MY_NAME", "통화 안내 문구 - 담당자 이름"},
    {"CALL_PURPOSE", "통화 안내 문구 - 용건 한 문장"},
};

const std::string& configured(const store::Config& config, const std::string& key) {
  if (key == "MY_COMPANY") return config.my_company;
  if (key == "MY_NAME") return config.my_name;
  return config.call_purpose;
}

// Wide enough for the given number of digits, as a character-wide field is measured.
int chars_wide(const QLineEdit* field, int chars) {
  const QFontMetrics metrics(field->font());
  return metrics.horizontalAdvance(QString(chars, QLatin1Char('0'))) + 12;
}

// A window's layout reports its height for a given width (its wrapped texts need more lines when
// narrower), but Qt bounds a window only by the layout's minimum, which counts such a text as one
// line. The lowest height is therefore kept at what the current width needs, so a window made
// narrower than its content would like (a small screen at a large scale) grows instead of cutting
// lines off.
void keep_wrapped_lines_whole(QWidget* window) {
  QLayout* layout = window->layout();
  if (!layout || !layout->hasHeightForWidth()) return;
  const int needed =
      std::max(layout->totalMinimumSize().height(), layout->totalHeightForWidth(window->width()));
  if (needed != window->minimumHeight()) window->setMinimumHeight(needed);
}

QPushButton* plain_button(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setAutoDefault(false);  // Enter in a field must not save or leave the window
  return button;
}

}  // namespace

SettingsWindow::SettingsWindow(App& app, FolderChooser choose_folder) : QDialog(&app), app_(app) {
  setWindowTitle(QStringLiteral("Telvane - 설정"));
  setModal(true);
  setAttribute(Qt::WA_DeleteOnClose);
  const store::Config& config = app_.config();
  call_helper_on_ = config.show_call_helper;

  auto* column = new QVBoxLayout(this);

  // 1. Search options; the call script only while the call helper is on.
  auto* search = new QGroupBox(QStringLiteral("조회"), this);
  auto* grid = new QGridLayout(search);
  call_helper_ = new QCheckBox(QStringLiteral("통화 도우미 사용 (시험 기능)"), search);
  call_helper_->setObjectName("SHOW_CALL_HELPER");
  call_helper_->setChecked(call_helper_on_);
  grid->addWidget(call_helper_, 0, 0, 1, 2, Qt::AlignLeft);
  if (call_helper_on_) {
    int row = 1;
    for (const ScriptField& f : kScriptFields) {
      auto* label = new QLabel(QString::fromUtf8(f.label), search);
      auto* field = new QLineEdit(search);
      field->setObjectName(QString::fromLatin1(f.key));
      field->setText(q(configured(config, f.key)));
      field->setFixedWidth(chars_wide(field, kFieldChars));
      label->setBuddy(field);
      grid->addWidget(label, row, 0);
      grid->addWidget(field, row, 1, Qt::AlignLeft);
      call_script_.emplace_back(f.key, field);
      ++row;
    }
  }
  grid->setColumnStretch(1, 1);
  column->addWidget(search);

  // 2. Work folders.
  column->addWidget(new FolderRow(this, app_, std::move(choose_folder)));

  // 3. Scheduled re-check and notice mails.
  auto* recheck = new QGroupBox(QStringLiteral("정기 재검색·알림"), this);
  recheck->setObjectName("recheck");
  auto* recheck_column = new QVBoxLayout(recheck);
  panel_ = new RecheckPanel(recheck, app_);
  recheck_column->addWidget(panel_);
  column->addWidget(recheck);
  connect(panel_, &RecheckPanel::contentGrew, this, [this] { refit(this); });

  // 4. The way back into the wizard, and the problem report.
  auto* tools = new QHBoxLayout();
  auto* wizard_button = plain_button(QStringLiteral("설정 마법사 다시 하기"), this);
  auto* report_button = plain_button(QStringLiteral("문제 보고 파일 만들기"), this);
  tools->addWidget(wizard_button);
  tools->addWidget(report_button);
  tools->addStretch(1);
  column->addLayout(tools);
  connect(wizard_button, &QPushButton::clicked, this, [this] { open_wizard(); });
  connect(report_button, &QPushButton::clicked, this, [this] { app_.make_report(this); });

  // 5. Message line.
  message_ = new QLabel(this);
  message_->setObjectName("message");
  message_->setWordWrap(true);
  message_->setMaximumWidth(kMessageWrap);
  message_->setStyleSheet(QStringLiteral("color: #c01c28;"));
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(message_);
  column->addStretch(1);

  // 6. Save and cancel, bottom right.
  auto* buttons = new QHBoxLayout();
  auto* save_button = plain_button(QStringLiteral("저장"), this);
  auto* cancel_button = plain_button(QStringLiteral("취소"), this);
  buttons->addStretch(1);
  buttons->addWidget(save_button);
  buttons->addWidget(cancel_button);
  column->addLayout(buttons);
  connect(save_button, &QPushButton::clicked, this, [this] { save(); });
  connect(cancel_button, &QPushButton::clicked, this, [this] { reject(); });

  center(this, kWidth, kHeight);
}

SettingsWindow::~SettingsWindow() = default;

bool SettingsWindow::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)
    keep_wrapped_lines_whole(this);
  if (event->type() == QEvent::LayoutRequest && isVisible()) refit(this);
  return handled;
}

store::SettingsValues SettingsWindow::fields() const {
  store::SettingsValues values = {{"SHOW_CALL_HELPER", call_helper_->isChecked() ? "true" : "false"}};
  for (const auto& [key, field] : call_script_)
    values.emplace_back(key, field->text().trimmed().toStdString());
  return values;
}

void SettingsWindow::show_message(const QString& text) { message_->setText(text); }

void SettingsWindow::save() {
  const store::SettingsValues values = fields();
  if (const QString error = panel_->check(); !error.isEmpty()) {
    show_message(error);
    return;
  }
  std::pair<bool, std::string> saved;
  try {
    store::save_settings(app_.config().env_path, values);
    saved = panel_->save();
  } catch (const std::exception& e) {
    show_message(QStringLiteral("설정을 저장하지 못했습니다: ") + q(e.what()));
    return;
  }
  // The fields and the panel's values are stored by now; only the daily run may have failed.
  if (!saved.first) {
    show_message(q(saved.second));
    return;
  }
  app_.reload();
  accept();
}

void SettingsWindow::open_wizard() {
  App& app = app_;
  reject();
  app.open_setup_wizard();
}

void open_settings_window(App& app) {
  auto* window = new SettingsWindow(app);
  window->show();
}

}  // namespace telvane::gui
