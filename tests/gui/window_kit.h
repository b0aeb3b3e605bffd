#pragma once
// The window under test: one offscreen application per test process, dialogs answered from a
// script, and a stand-in console program that prints given lines and exits with a given code.
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QString>

#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"

namespace telvane::gui::testing {

// Creates the offscreen application the first time it is called.
void ensure_application();

// Answers every box and chooser from what the test put in; records what the window showed.
class ScriptedDialogs final : public Dialogs {
 public:
  struct Shown {
    std::string kind;  // "info", "warning", "error", "yes_no", "yes_no_cancel"
    std::string text;
    const QWidget* parent = nullptr;  // the window the box belongs to
  };
  std::vector<Shown> shown;
  std::deque<bool> yes_no_answers;       // empty: answered "no"
  std::deque<Answer> three_way_answers;  // empty: cancel
  QStringList files_to_open;
  QString file_to_open;
  QString save_target;
  QString menu_entry;  // text of the entry to pick from a pop-up menu; empty: none
  std::vector<FileChoice> choosers;

  void info(QWidget* parent, const QString& text) override {
    shown.push_back({"info", text.toStdString(), parent});
  }
  void warning(QWidget* parent, const QString& text) override {
    shown.push_back({"warning", text.toStdString(), parent});
  }
  void error(QWidget* parent, const QString& text) override {
    shown.push_back({"error", text.toStdString(), parent});
  }
  bool ask_yes_no(QWidget*, const QString& text, Answer by_default = Answer::yes) override;
  Answer ask_yes_no_cancel(QWidget*, const QString& text) override;
  QStringList open_files(QWidget*, const FileChoice& choice) override;
  QString open_file(QWidget*, const FileChoice& choice) override;
  QString save_file(QWidget*, const FileChoice& choice) override;
  QAction* pop_up(QMenu& menu, const QPoint& at) override;
  void open_url(const QUrl& url) override { opened_urls.push_back(url.toString().toStdString()); }
  std::vector<std::string> opened_urls;  // handed to the browser, in order

  std::vector<std::string> texts(const std::string& kind) const;
};

// A shell script standing in for the console program.
struct StandIn {
  std::vector<std::string> lines;  // printed in order, each ended by a newline
  std::string last_fragment;       // printed last without a newline
  int exit_code = 0;
  bool hang = false;  // after printing, wait until killed
};
void write_stand_in(const std::filesystem::path& path, const StandIn& script);
StandIn exits_with(int code, std::vector<std::string> lines = {});
StandIn hangs_after(std::vector<std::string> lines, std::string last_fragment = {});

// A per-user folder with search and AI keys set, so no setup is asked for.
class WindowFixture {
 public:
  WindowFixture();
  ~WindowFixture();
  void write_settings(const std::vector<std::string>& lines);  // appended to .env
  // The window, with the console program given by `command` (prefix before the arguments).
  App& open(std::vector<std::string> command_prefix);
  App& window() { return *window_; }

  QPushButton* button(const QString& text);
  QString label(const char* object_name);
  QString log_text();
  QProgressBar* bar();
  // Runs the event loop until `done` holds (at most `seconds`).
  bool wait_for(const std::function<bool()>& done, int seconds = 30);
  bool wait_idle(int seconds = 30) {
    return wait_for([this] { return !window_->job_running(); }, seconds);
  }

  kit::TempDir home;
  kit::ScopedEnv env;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::vector<std::string> started_args;  // arguments of the last job started
  // The window's services; no update check unless a test asks for one (the default judging
  // server is outside).
  ServiceOptions services = [] {
    ServiceOptions s;
    s.update_check_delay_ms = -1;
    return s;
  }();
  std::function<void(AppOptions&)> adjust_options;  // applied before the window is made

 private:
  std::unique_ptr<App> window_;
};

}  // namespace telvane::gui::testing
