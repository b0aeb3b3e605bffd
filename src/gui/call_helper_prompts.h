#pragma once
// The questions, menus and browser hand-offs of the call helper, behind one small interface so
// that tests can answer them.
#include <QPoint>
#include <QString>
#include <QUrl>

class QAction;
class QMenu;
class QWidget;

namespace telvane::gui {

class Prompts {
 public:
  virtual ~Prompts() = default;
  // A yes/no question owned by `owner`; true for yes.
  virtual bool ask_yes_no(QWidget* owner, const QString& text) = 0;
  // Pops `menu` up at `at` (global position); the chosen entry, or nullptr.
  virtual QAction* popup(QMenu& menu, const QPoint& at) = 0;
  // Hands an address to the default browser.
  virtual void open_url(const QUrl& url) = 0;
};

// The real boxes, menus and browser.
class DesktopPrompts final : public Prompts {
 public:
  bool ask_yes_no(QWidget* owner, const QString& text) override;
  QAction* popup(QMenu& menu, const QPoint& at) override;
  void open_url(const QUrl& url) override;
};

}  // namespace telvane::gui
