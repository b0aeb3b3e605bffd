/*
 * Builds the window, starts console jobs as child processes and shows what they report. Child
 * output is gathered in pending_output_, cut into lines and posted to queue_; a timer runs
 * drain_queue(), which writes the log, moves the progress bar and handles the end of a job. That
 * end is a message in the same queue, so it is handled after the job's last output. proc_ stays
 * set from run_job() until that message is drained, which keeps jobs to one at a time. reload()
 * reads the settings again and redraws the summary lines from cfg_.
 */
#include "gui/main_window.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ui_logic.h"
#include "gui/guarded_application.h"
#include "gui/placement.h"
#include "gui/update_banner.h"
#include "store/paths.h"
#include "store/secret_mask.h"
#include "util/output_mask.h"
#include "util/version.h"

namespace telvane::gui {
namespace fs = std::filesystem;
namespace {

#ifdef _WIN32
const QString kFamily = QStringLiteral("맑은 고딕");
#else
const QString kFamily = QStringLiteral("Noto Sans CJK KR");
#endif
// Used twice: as the timer's interval and as the wait before the timer is started, so the first
// drain comes about 300 ms after construction.
constexpr int kDrainMs = 150;
constexpr int kWizardDelayMs = 300;
// A child ended by our kill reports as a process ended by signal 9 would.
constexpr int kKilledCode = -9;

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QString& text) { return text.toStdString(); }
fs::path to_path(const QString& text) { return store::u8path(s(text)); }
QString path_q(const fs::path& path) { return q(store::path_text(path)); }

// The "muted" property is what the style sheet in apply_fonts_and_styles() matches to turn the
// text grey. The text can be selected with the mouse, so a path or a count can be copied out of
// the window.
QLabel* muted_label(QWidget* parent, int wrap_width) {
  auto* label = new QLabel(parent);
  label->setProperty("muted", true);
  label->setWordWrap(true);
  label->setMaximumWidth(wrap_width);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// Throws when the copy itself fails, which callers must catch. Carrying over the modification time
// is best effort: if it cannot be read or set, the copy simply keeps the time it was made.
void copy_with_times(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  std::error_code ec;
  const auto when = fs::last_write_time(from, ec);
  if (!ec) fs::last_write_time(to, when, ec);
}

}  // namespace

// The family is named outright: Qt picks the Hong Kong face of the CJK font otherwise.
void apply_fonts_and_styles() {
  QFont font(kFamily, 10);
  QApplication::setFont(font);
  // A platform theme may give single widget classes fonts of their own, and those win over the
  // application font, so the font is set for these classes by name as well.
  for (const char* cls : {"QMenu", "QMenuBar", "QHeaderView", "QPlainTextEdit", "QTextEdit", "QLineEdit",
                          "QGroupBox", "QMessageBox", "QToolTip"})
    QApplication::setFont(font, cls);
  // The selectors depend on the dynamic properties "big" and "muted" and on the object names
  // title, help and log. Renaming one in build_layout() drops its style without any error. A
  // property changed after a widget has been styled has no effect until the widget is polished
  // again.
  qApp->setStyleSheet(
      QStringLiteral("QPushButton[big=\"true\"] { padding: 8px 12px; }"
                     "QLabel[muted=\"true\"] { color: #555; }"
                     "QLabel#title { font-family: \"%1\"; font-size: 13pt; font-weight: bold; }"
                     "QLabel#help { font-size: 9pt; font-weight: bold; }"
                     "QPlainTextEdit#log { background: #fafafa; }")
          .arg(kFamily));
}

// The order matters: fonts come before build_layout(), which measures text with them; dialogs_
// comes before reload(), which may show an error box; and build_layout() comes before reload(),
// which fills the widgets it creates.
App::App(AppOptions options, QWidget* parent) : QMainWindow(parent), options_(std::move(options)) {
  apply_fonts_and_styles();
  dialogs_ = options_.dialogs ? options_.dialogs : std::make_shared<QtDialogs>();
  if (!options_.console_command)
    options_.console_command = [](const std::vector<std::string>& args) { return app::cli_cmd(args); };
  if (options_.template_path.empty()) options_.template_path = store::app_dir() / "업체리스트_양식.xlsx";

  // The handler is global but captures this window, so the destructor has to clear it. The message
  // is masked here, before on_error() gets it, with the mask that reload() installs.
  GuardedApplication::set_failure_handler(
      [this](const std::string& kind, const std::string& message, const std::string& trace) {
        on_error(kind, util::mask_output(message), trace);
      });
  migrate_legacy();

  setWindowTitle(QStringLiteral("Telvane ") + q(std::string(util::VERSION)));
  setMinimumSize(600, 480);
  build_layout();
  reload();
  center(this, 600, 520);

  drain_timer_ = new QTimer(this);
  drain_timer_->setInterval(kDrainMs);
  connect(drain_timer_, &QTimer::timeout, this, &App::drain_queue);
  // The timer is also the receiver of this single shot, so nothing fires if the window and its
  // timer are gone before the wait is over.
  QTimer::singleShot(kDrainMs, drain_timer_, qOverload<>(&QTimer::start));
  // A negative delay turns the automatic check off; 0 runs it as soon as the event loop gets to
  // it.
  if (options_.services.update_check_delay_ms >= 0)
    QTimer::singleShot(options_.services.update_check_delay_ms, this,
                       [this] { update_banner_->check_update(); });

  // Opened later from the event loop, so the constructor returns without waiting for the wizard.
  // Settings that could not be read are not judged: an unfilled cfg_ says nothing about whether
  // setup was done.
  if (cfg_loaded_ && app::needs_setup(cfg_))
    QTimer::singleShot(kWizardDelayMs, this, [this] { open_setup_wizard(); });
}

App::~App() {
  GuardedApplication::set_failure_handler({});
  // The child goes with the window: nobody would read its output any more.
  if (proc_) {
    // Disconnected before the kill, because waitForFinished() can emit finished() and
    // child_finished() would then run on a window being torn down. The job's on_done callback is
    // therefore not called when the window closes during a job.
    proc_->disconnect(this);
    proc_->kill();
    // Blocks for at most 5 seconds. The QProcess object itself is a child of the window and is
    // deleted with it.
    proc_->waitForFinished(5000);
  }
}

QPushButton* App::add_button(QWidget* parent, const QString& text, bool big) {
  auto* button = new QPushButton(text, parent);
  if (big) button->setProperty("big", true);
  return button;
}

// Creates every section once, from top to bottom. Widgets whose content changes are kept in
// members for reload(), run_job() and drain_queue(); the other buttons stay local and are owned by
// their Qt parents. Click handlers capture this and read cfg_ when clicked, so a folder changed in
// the settings takes effect after the next reload() without reconnecting anything.
void App::build_layout() {
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(14, 10, 14, 12);
  column->setSpacing(6);

  // 1. Title row.
  auto* title_row = new QHBoxLayout;
  title_label_ = new QLabel(QStringLiteral("Telvane"), central);
  title_label_->setObjectName("title");
  title_row->addWidget(title_label_);
  title_row->addStretch(1);
  auto* reload_button = add_button(central, QStringLiteral("새로고침"), false);
  auto* settings_button = add_button(central, QStringLiteral("설정"), false);
  title_row->addWidget(reload_button);
  title_row->addWidget(settings_button);
  column->addLayout(title_row);
  connect(reload_button, &QPushButton::clicked, this, [this] { reload(); });
  connect(settings_button, &QPushButton::clicked, this, [this] { open_settings(); });

  // 2. Update banner, shown by the update check.
  update_banner_ = new UpdateBanner(*this, options_.services, central);
  column->addWidget(update_banner_);

  // 3. Status lines.
  schedule_line_ = muted_label(central, 580);
  schedule_line_->setObjectName("schedule_line");
  ledger_line_ = muted_label(central, 580);
  ledger_line_->setObjectName("ledger_line");
  last_run_line_ = muted_label(central, 580);
  last_run_line_->setObjectName("last_run_line");
  queue_line_ = muted_label(central, 580);
  queue_line_->setObjectName("queue_line");
  for (QLabel* line : {schedule_line_, ledger_line_, last_run_line_, queue_line_}) column->addWidget(line);
  // Stays hidden until a StatusMessage with text arrives in drain_queue(); an empty one hides it
  // again.
  schedule_line_->hide();

  // 4. Lists.
  auto* lists = new QGroupBox(QStringLiteral("1. 명단"), central);
  auto* lists_row = new QHBoxLayout(lists);
  auto* add_list_button = add_button(lists, QStringLiteral("명단 넣기"), true);
  auto* template_button = add_button(lists, QStringLiteral("양식 받기"), false);
  auto* input_button = add_button(lists, QStringLiteral("명단 폴더 열기"), false);
  lists_row->addWidget(add_list_button);
  lists_row->addWidget(template_button);
  lists_row->addWidget(input_button);
  lists_row->addStretch(1);
  column->addWidget(lists);
  connect(add_list_button, &QPushButton::clicked, this, [this] { add_list(); });
  connect(template_button, &QPushButton::clicked, this, [this] { save_template(); });
  connect(input_button, &QPushButton::clicked, this, [this] { open_folder(cfg_.input_dir); });

  // 5. Run.
  auto* run = new QGroupBox(QStringLiteral("2. 조회"), central);
  auto* run_row = new QHBoxLayout(run);
  run_button_ = add_button(run, QStringLiteral("조회 실행"), true);
  stop_button_ = add_button(run, QStringLiteral("중지"), false);
  // Enabled by run_job() and disabled again when the job's DoneMessage is drained, always opposite
  // to the run button.
  stop_button_->setEnabled(false);
  progress_bar_ = new QProgressBar(run);
  progress_bar_->setRange(0, 100);
  progress_bar_->setValue(0);
  progress_bar_->setTextVisible(false);
  progress_text_ = muted_label(run, 320);
  progress_text_->setObjectName("progress_text");
  // Undoes the wrapping that muted_label() switches on, so the step text stays on one line and the
  // minimum width below fits it.
  progress_text_->setWordWrap(false);
  // Room for the longest step text, so the bar does not jump while the numbers grow.
  progress_text_->setMinimumWidth(
      progress_text_->fontMetrics().horizontalAdvance(QStringLiteral("정밀 조회 00000/00000")));
  run_row->addWidget(run_button_);
  run_row->addWidget(stop_button_);
  run_row->addWidget(progress_bar_, 1);
  run_row->addWidget(progress_text_);
  column->addWidget(run);
  connect(run_button_, &QPushButton::clicked, this, [this] { run_now(); });
  connect(stop_button_, &QPushButton::clicked, this, [this] { stop(); });

  // 6. Results.
  auto* results = new QGroupBox(QStringLiteral("3. 결과"), central);
  auto* results_column = new QVBoxLayout(results);
  auto* results_row = new QHBoxLayout;
  auto* open_result_button = add_button(results, QStringLiteral("최근 결과 열기"), true);
  auto* output_button = add_button(results, QStringLiteral("결과 폴더 열기"), false);
  auto* apply_button = add_button(results, QStringLiteral("결과 파일 반영"), false);
  auto* export_button = add_button(results, QStringLiteral("내보내기"), false);
  for (QPushButton* b : {open_result_button, output_button, apply_button, export_button})
    results_row->addWidget(b);
  results_row->addStretch(1);
  results_column->addLayout(results_row);
  auto* help = new QLabel(
      QStringLiteral(
          "결과 파일 반영: 결과 파일 '사람확인' 시트에서 업체마다 '처리' 칸을 눌러 ▼에서 확보 또는 "
          "제외를 고르고 저장한 뒤 이 버튼을 누르면 장부에 반영됩니다."),
      results);
  help->setObjectName("help");
  help->setWordWrap(true);
  help->setMaximumWidth(560);
  results_column->addWidget(help);
  output_line_ = muted_label(results, 560);
  output_line_->setObjectName("output_line");
  results_column->addWidget(output_line_);
  column->addWidget(results);
  connect(open_result_button, &QPushButton::clicked, this, [this] { open_result(); });
  connect(output_button, &QPushButton::clicked, this, [this] { open_folder(cfg_.output_dir); });
  connect(apply_button, &QPushButton::clicked, this, [this] { apply_review(); });
  connect(export_button, &QPushButton::clicked, this, [this] { export_menu(); });

  // 7. Calls, while the call helper is switched on.
  call_frame_ = new QGroupBox(QStringLiteral("4. 전화"), central);
  call_frame_->setObjectName("call_frame");
  auto* call_row = new QHBoxLayout(call_frame_);
  auto* call_button = add_button(call_frame_, QStringLiteral("통화 도우미"), true);
  call_line_ = muted_label(call_frame_, 420);
  call_line_->setObjectName("call_line");
  call_row->addWidget(call_button);
  call_row->addWidget(call_line_, 1);
  column->addWidget(call_frame_);
  // reload() decides whether this section is visible, from cfg_.show_call_helper.
  call_frame_->hide();
  connect(call_button, &QPushButton::clicked, this,
          [this] { show_notice_for(options_.open_call_helper, QStringLiteral("통화 도우미")); });

  // 8. Log.
  auto* log_frame = new QGroupBox(QStringLiteral("진행 기록"), central);
  auto* log_column = new QVBoxLayout(log_frame);
  log_ = new QPlainTextEdit(log_frame);
  log_->setObjectName("log");
  log_->setReadOnly(true);
  log_->setFrameShape(QFrame::NoFrame);
  log_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // With the bar always there, the wrap width stays the same when the log outgrows its view.
  log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  const QFontMetrics metrics(log_->font());
  // Room for five lines plus 8 pixels. The width is 60 average characters but at most 520 pixels,
  // to stay below the window's minimum of 600: at 7 pixels a character it is 420, at 10 it is
  // capped at 520.
  log_->setMinimumHeight(metrics.lineSpacing() * 5 + 8);
  log_->setMinimumWidth(std::min(metrics.averageCharWidth() * 60, 520));
  log_column->addWidget(log_);
  column->addWidget(log_frame, 1);

  // On a screen smaller than the content the window scrolls instead of squeezing its frames.
  auto* scroller = new QScrollArea(this);
  scroller->setObjectName("content_scroller");
  scroller->setFrameShape(QFrame::NoFrame);
  // Lets the content grow with the window, which the log's stretch factor needs in order to take
  // up the spare height. Below the content's minimum size the scroll bars take over.
  scroller->setWidgetResizable(true);
  scroller->setWidget(central);
  setCentralWidget(scroller);
}

// An empty function means the window was not supplied in the options; the user then gets a notice
// naming it instead of a button that does nothing.
void App::show_notice_for(const std::function<void(App&)>& window, const QString& what) {
  if (window) {
    window(*this);
    return;
  }
  dialogs_->info(this, what + QStringLiteral("은(는) 아직 이 판에 없습니다."));
}

void App::open_settings() { show_notice_for(options_.open_settings, QStringLiteral("설정 창")); }

void App::open_setup_wizard() { show_notice_for(options_.open_setup_wizard, QStringLiteral("설정 마법사")); }

// The folder is created first because it may not exist yet. A failure to create it is ignored and
// the path is still handed to open_path(). An empty path, as before any settings were read, does
// nothing.
void App::open_folder(const fs::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  app::open_path(folder);
}

// Lists the spreadsheets directly in the input folder, without looking into subfolders. A missing
// or unreadable folder sets ec, which skips the loop and gives the "no new lists" text; an error
// partway through keeps the names found so far.
QString App::list_queue_line() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(cfg_.input_dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, so one entry whose type cannot be read is passed over without ending the
    // loop.
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec)) continue;
    const std::string name = store::path_text(it->path().filename());
    const std::string ext = store::path_text(it->path().extension());
    if (name.rfind("~$", 0) == 0) continue;  // office lock files
    std::string lower = ext;
    // The extension is UTF-8 bytes, and std::tolower is undefined for negative values, hence the
    // unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // A prefix test: .xls, .xlsx and .xlsm all pass, and "A.XLSX" does too once lowered.
    if (lower.rfind(".xls", 0) != 0) continue;
    names.push_back(name);
  }
  if (names.empty()) return QStringLiteral("새로 넣은 명단 없음");
  std::sort(names.begin(), names.end());  // the order the office's file manager lists them
  QStringList joined;
  for (const auto& n : names) joined << q(n);
  return QStringLiteral("다음 조회 때 등록할 명단: ") + joined.join(QStringLiteral(", "));
}

// Called at start, by the refresh button, after lists are added and after each job. If
// load_config() throws, cfg_ keeps its earlier values and the lines are redrawn from those; if no
// load has succeeded yet, it stops after the error box, since there is nothing to draw from.
void App::reload() {
  try {
    cfg_ = store::load_config();
    // Crash records and error boxes of the window hide the configured secrets, as the console
    // program's output does; a reload after the settings changed takes the new values.
    util::set_output_mask([values = store::secret_values(cfg_)](std::string text) {
      return store::mask_values(std::move(text), values);
    });
    store::ensure_dirs(cfg_);
    cfg_loaded_ = true;
  } catch (const std::exception& e) {
    dialogs_->error(this, QStringLiteral("설정을 읽지 못했습니다: ") + q(e.what()));
    if (!cfg_loaded_) return;
  }
  copy_old_work_files();
  output_line_->setText(QStringLiteral("결과 폴더: ") + path_q(cfg_.output_dir));
  call_frame_->setVisible(cfg_.show_call_helper);
  ledger_line_->setText(QStringLiteral("장부: ") + q(app::ledger_summary(cfg_)));
  call_line_->setText(q(app::call_summary(cfg_)));
  const QString last_run = q(app::last_run_summary(cfg_));
  last_run_line_->setText(last_run);
  last_run_line_->setVisible(!last_run.isEmpty());
  queue_line_->setText(list_queue_line());
  start_status_job();
}

// appendPlainText() starts a new paragraph by itself, so one trailing newline is dropped to avoid
// a blank line. An empty text does give a blank line, which run_job() uses to set jobs apart. The
// view jumps to the end on every call.
void App::write(const QString& text) {
  QString line = text;
  if (line.endsWith(QLatin1Char('\n'))) line.chop(1);
  log_->appendPlainText(line);
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

void App::drain_queue() {
  // One failing message must not take the ones behind it (a job's end among them) along; the
  // first failure goes on to the error handler once all are handled.
  std::exception_ptr failure;
  for (auto& message : queue_->take_all()) {
    try {
      if (auto* line = std::get_if<LineMessage>(&message)) {
        write(q(line->text));
        if (const auto p = app::parse_progress(line->text)) {
          // The maximum is set before the value because QProgressBar ignores a value outside its
          // range: with the bar still at 100, step 250 of 400 would be lost. A total of 0 becomes
          // 1, since a range of 0 to 0 would turn the bar into a busy indicator.
          progress_bar_->setMaximum(static_cast<int>(std::max<std::int64_t>(p->total, 1)));
          progress_bar_->setValue(static_cast<int>(p->current));
          progress_text_->setText(QStringLiteral("%1 %2/%3").arg(q(p->step)).arg(p->current).arg(p->total));
        }
      } else if (auto* done = std::get_if<DoneMessage>(&message)) {
        if (proc_) proc_->deleteLater();
        // Cleared before reload() and on_done run, so the callback may start the next job;
        // run_job() would refuse it while proc_ is set.
        proc_ = nullptr;
        run_button_->setEnabled(true);
        stop_button_->setEnabled(false);
        const QString title = q(done->title);
        if (done->code == 0) {
          progress_text_->setText(title + QStringLiteral(" 끝"));
          // Fills the bar even for a job that printed no progress, whose maximum is still the 100
          // set by run_job().
          progress_bar_->setValue(progress_bar_->maximum());
        } else {
          progress_text_->setText(title + QStringLiteral(" 중단·오류 (코드 %1)").arg(done->code));
        }
        // Comes before the callback, so on_done works with fresh settings and the summaries
        // already show what the job changed.
        reload();
        if (done->on_done) done->on_done(done->code);
      } else if (auto* call = std::get_if<CallMessage>(&message)) {
        if (call->run) call->run();
      } else if (auto* status = std::get_if<StatusMessage>(&message)) {
        schedule_line_->setText(q(status->text));
        schedule_line_->setVisible(!status->text.empty());
      }
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// Returns as soon as the child is started. on_done gets the exit code later, from drain_queue(),
// and is dropped if the job is refused because another one is running. That refusal lasts until
// the earlier job's DoneMessage is drained, slightly longer than its process lives.
void App::run_job(const std::vector<std::string>& args, const QString& title,
                  std::function<void(int)> on_done) {
  if (proc_) {
    dialogs_->info(this, QStringLiteral("이미 실행 중입니다. 끝난 뒤 다시 눌러 주세요."));
    return;
  }
  write(QString());
  write(QStringLiteral("===== %1 시작 =====").arg(title));
  run_button_->setEnabled(false);
  stop_button_->setEnabled(true);
  progress_bar_->setMaximum(100);
  progress_bar_->setValue(0);
  progress_text_->setText(title + QStringLiteral(" 중…"));

  const std::vector<std::string> command = options_.console_command(args);
  proc_ = new QProcess(this);
  // State left from the previous job is reset before the new process starts: a done_posted_ still
  // true would make child_finished() return without posting the end, and the buttons would never
  // switch back.
  pending_output_.clear();
  stop_requested_ = false;
  done_posted_ = false;
  job_title_ = title;
  job_on_done_ = std::move(on_done);
  // Error output arrives in the same stream as normal output, so read_child_output() has a single
  // channel to read.
  proc_->setProcessChannelMode(QProcess::MergedChannels);
  proc_->setWorkingDirectory(path_q(store::home_dir()));
  proc_->setProgram(command.empty() ? QString() : q(command.front()));
  QStringList arguments;
  // Element 0 of the command is the program, so the arguments begin at 1. They are passed as a
  // list, so a path with spaces needs no quoting.
  for (std::size_t i = 1; i < command.size(); ++i) arguments << q(command[i]);
  proc_->setArguments(arguments);
  connect(proc_, &QProcess::readyReadStandardOutput, this, [this] { read_child_output(false); });
  connect(proc_, &QProcess::finished, this, &App::child_finished);
  connect(proc_, &QProcess::errorOccurred, this, &App::child_error);
  // Started last, once the signals are connected, because a failure to start can be reported from
  // within start() itself.
  proc_->start(QIODevice::ReadOnly);
}

// Output comes in pieces that may end anywhere, even inside a multi-byte character, so only whole
// lines are decoded and the rest waits in pending_output_. For example, "ab\ncd" posts "ab" and
// keeps "cd"; a following "e\r\n" then posts "cde". With at_end set, an unfinished last line is
// posted too.
void App::read_child_output(bool at_end) {
  if (!proc_) return;
  pending_output_ += proc_->readAllStandardOutput();
  qsizetype start = 0;
  for (qsizetype nl; (nl = pending_output_.indexOf('\n', start)) >= 0; start = nl + 1) {
    QByteArray line = pending_output_.mid(start, nl - start);
    if (line.endsWith('\r')) line.chop(1);
    // Undecodable bytes become U+FFFD.
    queue_->post(LineMessage{s(QString::fromUtf8(line))});
  }
  // Removes everything posted in one go; start is just past the last newline, or 0 when there was
  // none.
  pending_output_.remove(0, start);
  if (at_end && !pending_output_.isEmpty()) {
    queue_->post(LineMessage{s(QString::fromUtf8(pending_output_))});
    pending_output_.clear();
  }
}

void App::child_finished(int exit_code, QProcess::ExitStatus status) {
  // Reads what is left before the end is posted, so the last lines stand ahead of the DoneMessage
  // in the queue.
  read_child_output(true);
  if (done_posted_) return;
  done_posted_ = true;
  int code = exit_code;
  // A child that exits by itself passes its own code on, so exit 3 is reported as 3. One that
  // crashed or was killed has no usable code: it gets -9 if stop() asked for it and -1 otherwise.
  if (status == QProcess::CrashExit) code = stop_requested_ ? kKilledCode : -1;
  // The callback is moved out, which is why done_posted_ must let only one DoneMessage through for
  // each job.
  queue_->post(DoneMessage{s(job_title_), code, std::move(job_on_done_)});
}

// Only a failed start is handled here, because Qt emits no finished() for it. After a crash
// finished() does follow, and child_finished() reports the end.
void App::child_error(QProcess::ProcessError error) {
  if (error != QProcess::FailedToStart || done_posted_) return;
  done_posted_ = true;
  write(QStringLiteral("실행하지 못했습니다: ") + proc_->errorString());
  // The end goes through the queue here as well, so proc_ is not released inside its own signal
  // and the buttons are reset in one place, drain_queue().
  queue_->post(DoneMessage{s(job_title_), -1, std::move(job_on_done_)});
}

// A detail of 0 leaves the option out; 5 adds "--detail 5". While setup is still needed no run
// starts, even if the user agrees to open the wizard: the run has to be asked for again
// afterwards.
void App::run_now(int detail) {
  if (cfg_loaded_ && app::needs_setup(cfg_)) {
    if (dialogs_->ask_yes_no(this,
                             QStringLiteral("검색 키가 아직 설정되지 않았습니다.\n설정 마법사를 열까요?")))
      open_setup_wizard();
    return;
  }
  std::vector<std::string> args = {"run", "--no-notify"};
  if (detail != 0) {
    args.push_back("--detail");
    args.push_back(std::to_string(detail));
  }
  run_job(args, QStringLiteral("조회"), [this](int code) {
    // A stopped or failed run ends with a code other than 0 and asks nothing, and neither does a
    // run after which no result file is found.
    if (code != 0 || !app::latest_result(cfg_.output_dir)) return;
    if (dialogs_->ask_yes_no(this, QStringLiteral("조회가 끝났습니다. 결과 파일을 열까요?"))) open_result();
  });
}

void App::stop() {
  // done_posted_ covers the short time when the process has ended but its DoneMessage still waits
  // in the queue.
  if (!proc_ || done_posted_) return;
  if (!dialogs_->ask_yes_no(
          this, QStringLiteral(
                    "조회를 멈출까요?\n(이미 저장된 결과는 남고, 남은 업체는 다음 실행에서 이어서 합니다)")))
    return;
  if (!proc_ || done_posted_) return;  // it ended while the question was open
  // Set before the kill, because child_finished() reads it to tell a requested stop from a crash.
  // The buttons change only once the end has been drained.
  stop_requested_ = true;
  proc_->kill();
  write(QStringLiteral("— 중지 요청 —"));
}

// Copies the chosen files into the input folder and returns the paths written. Each file stands
// alone: one that cannot be read, holds no companies, is cancelled or fails to copy is skipped and
// the next one is tried. A file of the same name already in the folder is replaced.
std::vector<fs::path> App::add_list() {
  const QStringList chosen = dialogs_->open_files(this, {QStringLiteral("업체 명단 엑셀 선택"),
                                                         path_q(cfg_.input_dir),
                                                         QStringLiteral("엑셀 (*.xlsx *.xlsm)"),
                                                         {}});
  std::vector<fs::path> copied;
  for (const QString& file : chosen) {
    const fs::path source = to_path(file);
    const QString name = path_q(source.filename());
    app::CorpConfirmCount count;
    try {
      count = app::list_needs_corp_confirm(source);
    } catch (const std::exception& e) {
      dialogs_->error(this, QStringLiteral("%1을(를) 읽지 못했습니다: %2").arg(name, q(e.what())));
      continue;
    }
    if (count.total == 0) {
      dialogs_->warning(
          this, QStringLiteral("%1에서 업체를 찾지 못했습니다. '상호' 열이 있는지 확인하세요.").arg(name));
      continue;
    }
    QString target = name;
    // The answer is carried in the file name alone: on yes, "강남.xlsx" is stored as "법인_강남.xlsx". A
    // name that already contains "법인" is not asked about, nor is a list in which no company is
    // unknown.
    if (count.unknown > 0 && !name.contains(QStringLiteral("법인"))) {
      const QString question =
          QStringList{
              name,
              QString(),
              QStringLiteral("%1곳 중 %2곳은 사업자등록번호나 (주) 표기가 없어 법인인지 알 수 없습니다.")
                  .arg(count.total)
                  .arg(count.unknown),
              QStringLiteral("이 명단이 모두 법인(신설법인 명단 등)입니까?"),
              QString(),
              QStringLiteral("예: 모두 법인으로 조회"),
              QStringLiteral("아니오: 법인인지 모르는 업체는 '법인확인' 목록으로 (조회 안 함)")}
              .join(QLatin1Char('\n'));
      const Answer answer = dialogs_->ask_yes_no_cancel(this, question);
      // Cancel drops this file only; the files after it are still handled.
      if (answer == Answer::cancel) continue;
      if (answer == Answer::yes) target = QStringLiteral("법인_") + name;
    }
    const fs::path destination = cfg_.input_dir / to_path(target);
    try {
      fs::create_directories(cfg_.input_dir);
      copy_with_times(source, destination);
    } catch (const std::exception& e) {
      dialogs_->error(this, QStringLiteral("%1을(를) 복사하지 못했습니다: %2").arg(name, q(e.what())));
      continue;
    }
    write(QStringLiteral("명단 추가: %1 (%2곳)").arg(target).arg(count.total));
    copied.push_back(destination);
  }
  // Brings the line of waiting lists up to date; it runs even when no file was chosen or copied.
  reload();
  return copied;
}

// The template is checked before the save dialog opens, so the user does not pick a target for a
// file that is not there. An empty answer from the dialog means cancelled and writes nothing.
void App::save_template() {
  std::error_code ec;
  if (!fs::is_regular_file(options_.template_path, ec)) {
    dialogs_->error(this, QStringLiteral("양식 파일이 없습니다: ") + path_q(options_.template_path));
    return;
  }
  const QString target =
      dialogs_->save_file(this, {QStringLiteral("양식 저장"), QStringLiteral("법인명단_양식.xlsx"),
                                 QStringLiteral("엑셀 (*.xlsx)"), QStringLiteral("xlsx")});
  if (target.isEmpty()) return;
  try {
    // Without overwrite_existing the copy would throw when the target exists.
    fs::copy_file(options_.template_path, to_path(target), fs::copy_options::overwrite_existing);
  } catch (const std::exception& e) {
    dialogs_->error(this, QStringLiteral("양식을 저장하지 못했습니다: ") + q(e.what()));
    return;
  }
  write(QStringLiteral("양식을 저장했습니다: ") + target);
}

void App::open_result() {
  const auto newest = app::latest_result(cfg_.output_dir);
  if (!newest) {
    dialogs_->info(this, QStringLiteral("아직 결과 파일이 없습니다."));
    return;
  }
  app::open_path(*newest);
}

// Hands the chosen file to the console program as a job. The ledger line is refreshed by the
// reload() at the job's end, not here.
void App::apply_review() {
  const QString file = dialogs_->open_file(this, {QStringLiteral("사람확인·통화 결과를 적은 결과 파일 선택"),
                                                  path_q(cfg_.output_dir),
                                                  QStringLiteral("엑셀 (*.xlsx)"),
                                                  {}});
  if (file.isEmpty()) return;
  run_job({"apply-review", s(file)}, QStringLiteral("결과 파일 반영"));
}

void App::export_menu() {
  QMenu menu(this);
  QAction* whole = menu.addAction(QStringLiteral("전체 장부 (엑셀)"));
  QAction* crm = menu.addAction(QStringLiteral("CRM 가져오기용 (CSV, 연락 거부 제외)"));
  QAction* calls = menu.addAction(QStringLiteral("통화 기록 (CSV)"));
  menu.addSeparator();
  QAction* folder = menu.addAction(QStringLiteral("결과 폴더 열기"));
  // The result is compared with the actions while the menu that owns them is still alive. Closing
  // the menu without a choice matches none of them, so nothing happens.
  QAction* chosen = dialogs_->pop_up(menu, QCursor::pos());
  if (chosen == whole)
    run_job({"export"}, QStringLiteral("장부 내보내기"));
  else if (chosen == crm)
    run_job({"export", "--crm"}, QStringLiteral("CRM 내보내기"));
  else if (chosen == calls)
    run_job({"export", "--calls"}, QStringLiteral("통화 기록 내보내기"));
  else if (chosen == folder)
    open_folder(cfg_.output_dir);
}

}  // namespace telvane::gui
