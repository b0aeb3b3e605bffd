#pragma once
// Every question, message, file chooser, pop-up menu and browser hand-off of the windows goes
// through one small interface, so the windows can be driven by tests that answer instead of a
// person.
#include <QMenu>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;
class QAction;

namespace telvane::gui {

enum class Answer { yes, no, cancel };

struct FileChoice {
  QString title;
  QString folder;  // where the dialog starts (or the proposed file for a save)
  QString filter;  // e.g. "엑셀 (*.xlsx *.xlsm)"
  QString suffix;  // default extension of a save, without the dot
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void info(QWidget* parent, const QString& text) = 0;
  virtual void warning(QWidget* parent, const QString& text) = 0;
  virtual void error(QWidget* parent, const QString& text) = 0;
  // `by_default` is the button Enter presses: "no" for questions whose "yes" removes something.
  virtual bool ask_yes_no(QWidget* parent, const QString& text, Answer by_default = Answer::yes) = 0;
  virtual Answer ask_yes_no_cancel(QWidget* parent, const QString& text) = 0;
  // Empty when cancelled.
  virtual QStringList open_files(QWidget* parent, const FileChoice& choice) = 0;
  virtual QString open_file(QWidget* parent, const FileChoice& choice) = 0;
  virtual QString save_file(QWidget* parent, const FileChoice& choice) = 0;
  // The chosen entry of a pop-up menu shown at `at`, or nullptr.
  virtual QAction* pop_up(QMenu& menu, const QPoint& at) = 0;
  // Hands a web address to the default browser; anything but http and https is refused.
  virtual void open_url(const QUrl& url) = 0;
};

// True for an http or https address with a host: the only kind the windows hand to the browser.
bool is_web_address(const QUrl& url);

// Qt's own modal boxes and dialogs; every box carries the caption "Telvane".
class QtDialogs final : public Dialogs {
 public:
  void info(QWidget* parent, const QString& text) override;
  void warning(QWidget* parent, const QString& text) override;
  void error(QWidget* parent, const QString& text) override;
  bool ask_yes_no(QWidget* parent, const QString& text, Answer by_default = Answer::yes) override;
  Answer ask_yes_no_cancel(QWidget* parent, const QString& text) override;
  QStringList open_files(QWidget* parent, const FileChoice& choice) override;
  QString open_file(QWidget* parent, const FileChoice& choice) override;
  QString save_file(QWidget* parent, const FileChoice& choice) override;
  QAction* pop_up(QMenu& menu, const QPoint& at) override;
  void open_url(const QUrl& url) override;
};

inline const QString kCaption = QStringLiteral("Telvane");

}  // namespace telvane::gui
