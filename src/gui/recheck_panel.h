#pragma once
// The scheduled re-check panel of the settings window and the setup wizard: the re-search
// period, the daily scheduled run and the two notification mail addresses.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <QString>
#include <QWidget>

#include "store/settings_store.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace telvane::app {
struct RecheckChoice;
}

namespace telvane::gui {

class App;

class RecheckPanel : public QWidget {
  Q_OBJECT

 public:
  RecheckPanel(QWidget* parent, App& app);
  ~RecheckPanel() override;

  // RECHECK_PERIOD_DAYS, NOTIFY_EMAIL and NOTIFY_EMAIL2 as they would be stored.
  store::SettingsValues values() const;
  // The first bad address's message, or empty.
  QString check() const;
  // Stores the values, registers or removes the daily run and reloads the main window:
  // (ok, message for the user).
  std::pair<bool, std::string> save();
  // "시험 발송": a test notice to the entered addresses through the judging server.
  void test();

  QString info_text() const;
  // Whether every background job of any panel has ended and its text was handled on the UI thread.
  static bool background_idle();

 signals:
  // The info text changed; a window holding the panel may grow to fit it.
  void contentGrew();

 private:
  app::RecheckChoice choice() const;
  void set_info(const QString& text);
  // A text the user's own action puts on the info line; answers of older background jobs
  // (the sender note arriving late) no longer replace it.
  void show_info(const QString& text);
  // The note under the daily run, with the scheduled run's status when one is registered.
  void show_schedule(const std::string& status);
  // Runs `job` off the UI thread and shows its text (if any), unless the panel is gone by then.
  void in_background(std::function<std::optional<std::string>()> job);

  App& app_;
  QComboBox* period_ = nullptr;
  QCheckBox* daily_ = nullptr;
  QComboBox* time_ = nullptr;
  QLabel* note_ = nullptr;
  QLineEdit* email1_ = nullptr;
  QLineEdit* email2_ = nullptr;
  QLabel* info_ = nullptr;
  int info_asked_ = 0;  // texts asked for so far; only the newest one's answer is shown
};

}  // namespace telvane::gui
