#pragma once
// The setup wizard: the search keys, each proven by a live test search before it is stored, then
// the scheduled re-check, the work folders and a first small test run.
#include <map>
#include <string>

#include <QDialog>
#include <QString>

#include "gui/folder_row.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace telvane::gui {

class App;

class Wizard : public QDialog {
 public:
  explicit Wizard(App& app, FolderChooser choose_folder = qt_folder_chooser());
  ~Wizard() override;

  int step() const { return step_; }
  static constexpr int kSteps = 5;

 private:
  void show_step(int step);
  void forward();
  void back();
  void build_naver_page(QVBoxLayout* body);
  void build_google_page(QVBoxLayout* body);
  void build_nts_page(QVBoxLayout* body);
  void build_recheck_page(QVBoxLayout* body);
  void build_last_page(QVBoxLayout* body);
  // A labelled, masked key field bound to the wizard's value for `key`.
  void add_key_field(QVBoxLayout* body, const QString& label, const std::string& key);
  QPushButton* add_button(QVBoxLayout* body, const QString& text);
  void add_lines(QVBoxLayout* body, const QStringList& lines);
  // Starts a key test on its own thread; the outcome comes back through the window queue.
  void start_test(int step);
  void show_outcome(int step, bool ok, const QString& text);
  void add_list_and_test_run();
  std::string value_or_configured(const std::string& key) const;

  App& app_;
  FolderChooser choose_folder_;
  int step_ = 1;
  std::map<std::string, std::string> values_;  // entered texts per settings key, trimmed
  bool naver_ok_ = false;                      // whether step 1 may be left
  QLabel* heading_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QWidget* body_ = nullptr;
  QVBoxLayout* body_holder_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* skip_ = nullptr;
  QPushButton* next_ = nullptr;
};

// Opens the wizard over the main window at step 1 (it deletes itself when closed).
void open_setup_wizard(App& app);

}  // namespace telvane::gui
