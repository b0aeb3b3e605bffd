#pragma once
// The update banner under the title row: hidden until the update check offers a newer version,
// then its text and "지금 업데이트", which downloads, verifies and starts the installer in place.
#include <memory>
#include <string>

#include <QFrame>
#include <QString>

#include "gui/service_options.h"

class QLabel;
class QPushButton;

namespace telvane::ops {
struct CheckResult;
}

namespace telvane::gui {

class App;

class UpdateBanner : public QFrame {
  Q_OBJECT

 public:
  UpdateBanner(App& app, const ServiceOptions& options, QWidget* parent);
  ~UpdateBanner() override;

  // Asks the update feed in the background, when a configuration with a judging server is loaded.
  void check_update();
  // Shows an offered update; nothing when none is available.
  void show_update(const ops::CheckResult& result);
  // Downloads and installs the offered update after the user agreed.
  void do_update();

  QString text() const;
  QPushButton* button() const { return button_; }
  // Update checks finished so far, their answer handled on the UI thread (or none asked for).
  int checks_done() const { return checks_done_; }

 signals:
  // Every change of the banner text, in order (the download's progress among them).
  void text_changed(const QString& text);

 private:
  void set_text(const QString& text);
  void update_failed(const std::string& error);

  App& app_;
  ServiceOptions options_;
  int checks_done_ = 0;
  std::unique_ptr<ops::CheckResult> offer_;  // the last check that offered a newer version
  std::string offer_server_;                 // the judging server that offered it
  QLabel* label_ = nullptr;
  QPushButton* button_ = nullptr;
};

}  // namespace telvane::gui
