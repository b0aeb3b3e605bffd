#pragma once
// The main window: where the ledger stands, lists in, runs started and stopped, results opened,
// applied and exported. Every job is a child process of the console program.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QMainWindow>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "gui/dialogs.h"
#include "gui/service_options.h"
#include "gui/window_queue.h"
#include "store/config.h"

class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace telvane::gui {

class App;
class UpdateBanner;

// What the window is built with; tests and the other windows' issues replace parts of it.
struct AppOptions {
  std::shared_ptr<Dialogs> dialogs;  // nullptr: Qt's own boxes
  // Command line for the console program with these arguments.
  std::function<std::vector<std::string>(const std::vector<std::string>&)> console_command;
  std::filesystem::path template_path;  // empty: "업체리스트_양식.xlsx" among the program's files
  // The windows of their own (settings, setup wizard, call helper); empty shows a notice.
  std::function<void(App&)> open_settings;
  std::function<void(App&)> open_setup_wizard;
  std::function<void(App&)> open_call_helper;
  ServiceOptions services;  // update banner, problem report, migration offers
};

class App : public QMainWindow {
  Q_OBJECT

 public:
  explicit App(AppOptions options = {}, QWidget* parent = nullptr);
  ~App() override;

  const store::Config& config() const { return cfg_; }
  bool config_loaded() const { return cfg_loaded_; }
  WindowQueue& queue() { return *queue_; }
  // The queue for background jobs: it outlives the window, so a late job posts into the void.
  std::shared_ptr<WindowQueue> shared_queue() { return queue_; }
  Dialogs& dialogs() { return *dialogs_; }
  UpdateBanner* update_banner() const { return update_banner_; }
  bool job_running() const { return proc_ != nullptr; }

  void reload();
  void write(const QString& text);
  void run_job(const std::vector<std::string>& args, const QString& title,
               std::function<void(int)> on_done = {});
  void run_now(int detail = 0);
  void stop();
  std::vector<std::filesystem::path> add_list();
  void save_template();
  void open_result();
  void apply_review();
  void export_menu();
  // Builds a problem report and says where it is; both boxes belong to `parent`.
  void make_report(QWidget* parent);
  // The settings window and the setup wizard, as given in the options (a notice when not).
  void open_settings();
  void open_setup_wizard();

  // Takes every waiting message off the window queue (the timer calls this every 150 ms).
  void drain_queue();

 private:
  void build_layout();
  QPushButton* add_button(QWidget* parent, const QString& text, bool big);
  void read_child_output(bool at_end);
  void child_finished(int exit_code, QProcess::ExitStatus status);
  void child_error(QProcess::ProcessError error);
  void show_notice_for(const std::function<void(App&)>& window, const QString& what);
  void open_folder(const std::filesystem::path& folder);
  QString list_queue_line() const;
  // The services of window_services.cpp.
  bool installed() const;
  void on_error(const std::string& kind, const std::string& message, const std::string& trace);
  void migrate_legacy();
  void copy_old_work_files();
  void start_status_job();

  AppOptions options_;
  std::shared_ptr<Dialogs> dialogs_;
  store::Config cfg_;
  bool cfg_loaded_ = false;
  std::shared_ptr<WindowQueue> queue_ = std::make_shared<WindowQueue>();
  QProcess* proc_ = nullptr;
  QByteArray pending_output_;
  bool stop_requested_ = false;
  bool done_posted_ = false;
  QString job_title_;
  std::function<void(int)> job_on_done_;
  QTimer* drain_timer_ = nullptr;

  QLabel* title_label_ = nullptr;
  UpdateBanner* update_banner_ = nullptr;
  QLabel* schedule_line_ = nullptr;
  QLabel* ledger_line_ = nullptr;
  QLabel* last_run_line_ = nullptr;
  QLabel* queue_line_ = nullptr;
  QPushButton* run_button_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  QProgressBar* progress_bar_ = nullptr;
  QLabel* progress_text_ = nullptr;
  QLabel* output_line_ = nullptr;
  QGroupBox* call_frame_ = nullptr;
  QLabel* call_line_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
};

// Sets the family ("맑은 고딕" on Windows, "Noto Sans CJK KR" elsewhere) at 10 points as the
// default of every widget, menus and headings included, and the window's three styles.
void apply_fonts_and_styles();

}  // namespace telvane::gui
