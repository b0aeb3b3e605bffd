#pragma once
// The settings window: the everyday options (call helper and its call script, work folders,
// scheduled re-check and mails), the way back into the setup wizard and the problem report.
#include <string>
#include <utility>
#include <vector>

#include <QDialog>
#include <QString>

#include "gui/folder_row.h"
#include "store/settings_store.h"

class QCheckBox;
class QEvent;
class QLabel;
class QLineEdit;

namespace telvane::gui {

class App;
class RecheckPanel;

class SettingsWindow : public QDialog {
 public:
  explicit SettingsWindow(App& app, FolderChooser choose_folder = qt_folder_chooser());
  ~SettingsWindow() override;

  // "저장": stores the fields and the re-check panel, reloads the main window and closes; a
  // refused or failed save keeps the window open and says why on the message line.
  void save();
  // Closes without storing anything and opens the setup wizard.
  void open_wizard();

 protected:
  // Content that grew (a longer message, the panel's sender text) grows the window with it.
  bool event(QEvent* event) override;

 private:
  store::SettingsValues fields() const;
  void show_message(const QString& text);

  App& app_;
  bool call_helper_on_ = false;  // as configured when the window opened
  QCheckBox* call_helper_ = nullptr;
  std::vector<std::pair<std::string, QLineEdit*>> call_script_;
  RecheckPanel* panel_ = nullptr;
  QLabel* message_ = nullptr;
};

// Opens the settings window over the main window (it deletes itself when closed).
void open_settings_window(App& app);

}  // namespace telvane::gui
