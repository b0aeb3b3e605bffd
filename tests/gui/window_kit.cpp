/*
 * Lets tests run the real main window with no display and nobody at it. ScriptedDialogs answers
 * questions and file choosers from values the test has set and records what was asked, while small
 * shell scripts can play the console program. WindowFixture prepares the application object, a
 * home folder and basic settings in its constructor; the test may then add settings, services and
 * an adjust_options hook, and open() builds the window from them. After that, started_args holds
 * the arguments of the latest console command.
 */
#include "window_kit.h"

#include <fstream>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "gui/guarded_application.h"

namespace telvane::gui::testing {
namespace fs = std::filesystem;

void ensure_application() {
  if (QApplication::instance()) return;
  // Qt chooses its platform plugin while the application object is built, so this has to be set
  // before.
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
  // Static because QApplication refers to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "test_gui";
  static char* argv[] = {name, nullptr};
  // Never destroyed: tearing Qt down among the other static objects at exit crashes.
  new GuardedApplication(argc, argv);
}

// Answers are used up from the front: with {true} the first question gets yes and a second one no,
// as an empty queue means no.
bool ScriptedDialogs::ask_yes_no(QWidget* parent, const QString& text, Answer) {
  shown.push_back({"yes_no", text.toStdString(), parent});
  if (yes_no_answers.empty()) return false;
  const bool answer = yes_no_answers.front();
  yes_no_answers.pop_front();
  return answer;
}

Answer ScriptedDialogs::ask_yes_no_cancel(QWidget* parent, const QString& text) {
  shown.push_back({"yes_no_cancel", text.toStdString(), parent});
  if (three_way_answers.empty()) return Answer::cancel;
  const Answer answer = three_way_answers.front();
  three_way_answers.pop_front();
  return answer;
}

// An empty list stands for a cancelled dialog. The files stay set, so a later chooser gets them
// again.
QStringList ScriptedDialogs::open_files(QWidget*, const FileChoice& choice) {
  choosers.push_back(choice);
  return files_to_open;
}

QString ScriptedDialogs::open_file(QWidget*, const FileChoice& choice) {
  choosers.push_back(choice);
  return file_to_open;
}

QString ScriptedDialogs::save_file(QWidget*, const FileChoice& choice) {
  choosers.push_back(choice);
  return save_target;
}

// Records the entries as one text, such as A|B| with separators left out. Returns the entry
// matching menu_entry, or nullptr for a menu closed without a choice.
QAction* ScriptedDialogs::pop_up(QMenu& menu, const QPoint&) {
  shown.push_back({"menu", {}});
  QAction* chosen = nullptr;
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) continue;
    shown.back().text += action->text().toStdString() + "|";
    if (!menu_entry.isEmpty() && action->text() == menu_entry) chosen = action;
  }
  return chosen;
}

std::vector<std::string> ScriptedDialogs::texts(const std::string& kind) const {
  std::vector<std::string> out;
  for (const auto& s : shown)
    if (s.kind == kind) out.push_back(s.text);
  return out;
}

namespace {
// A shell word in single quotes.
std::string quoted(const std::string& text) {
  // The text it's becomes 'it'\''s': the quoting is closed, an escaped quote added and the quoting
  // opened again.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}
}  // namespace

// Texts go through %s, so percent signs and backslashes in them stay literal. The last fragment
// gets no newline, like a line cut off midway. With hang, exec replaces the shell by sleep, so
// ending the process ends the wait too.
void write_stand_in(const fs::path& path, const StandIn& script) {
  std::ofstream out(path);
  out << "#!/bin/sh\n";
  for (const auto& line : script.lines) out << "printf '%s\\n' " << quoted(line) << "\n";
  if (!script.last_fragment.empty()) out << "printf '%s' " << quoted(script.last_fragment) << "\n";
  if (script.hang) out << "exec sleep 600\n";
  out << "exit " << script.exit_code << "\n";
}

StandIn exits_with(int code, std::vector<std::string> lines) {
  StandIn s;
  s.lines = std::move(lines);
  s.exit_code = code;
  return s;
}

StandIn hangs_after(std::vector<std::string> lines, std::string last_fragment) {
  StandIn s;
  s.lines = std::move(lines);
  s.last_fragment = std::move(last_fragment);
  s.hang = true;
  return s;
}

WindowFixture::WindowFixture() {
  ensure_application();
  env.unset_settings();
  env.set("TELVANE_HOME", home.path().string());
  write_settings({"NAVER_CLIENT_ID=id", "NAVER_CLIENT_SECRET=secret", "ANTHROPIC_API_KEY=key",
                  "INPUT_DIR=input", "OUTPUT_DIR=output"});
}

// The window goes before the members it may still use while it closes, such as home and dialogs.
WindowFixture::~WindowFixture() { window_.reset(); }

void WindowFixture::write_settings(const std::vector<std::string>& lines) {
  std::ofstream env_file(home / ".env", std::ios::app);
  for (const auto& line : lines) env_file << line << "\n";
}

App& WindowFixture::open(std::vector<std::string> command_prefix) {
  AppOptions options;
  options.dialogs = dialogs;
  options.template_path = fs::path(TELVANE_SOURCE_DIR) / "data" / "업체리스트_양식.xlsx";
  options.services = services;
  // Runs after open() has returned, so the prefix is captured by copy. With the prefix /bin/false
  // and the arguments run --detail 3 the command is /bin/false run --detail 3.
  options.console_command = [this, command_prefix](const std::vector<std::string>& args) {
    started_args = args;
    std::vector<std::string> line = command_prefix;
    line.insert(line.end(), args.begin(), args.end());
    return line;
  };
  // Called after the options above are filled in, so a test can override them.
  if (adjust_options) adjust_options(options);
  window_ = std::make_unique<App>(std::move(options));
  window_->show();
  return *window_;
}

QPushButton* WindowFixture::button(const QString& text) {
  for (auto* b : window_->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

QString WindowFixture::label(const char* object_name) {
  auto* l = window_->findChild<QLabel*>(QString::fromLatin1(object_name));
  return l ? l->text() : QStringLiteral("<no label>");
}

QString WindowFixture::log_text() { return window_->findChild<QPlainTextEdit*>("log")->toPlainText(); }

QProgressBar* WindowFixture::bar() { return window_->findChild<QProgressBar*>(); }

bool WindowFixture::wait_for(const std::function<bool()>& done, int seconds) {
  // Runs the event loop while waiting, so timers, background results and deferred deletions go on;
  // gives false when the time runs out.
  return QTest::qWaitFor(done, seconds * 1000);
}

}  // namespace telvane::gui::testing
