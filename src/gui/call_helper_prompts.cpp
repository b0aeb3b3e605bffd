/*
 * Puts the questions, menus and browser hand-offs to the user through Qt's own question box, menu
 * loop and desktop services, keeping no state between calls.
 */
#include "gui/call_helper_prompts.h"

#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>

namespace telvane::gui {

// No is the default button, so Enter declines.
bool DesktopPrompts::ask_yes_no(QWidget* owner, const QString& text) {
  return QMessageBox::question(owner, QStringLiteral("Telvane"), text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

QAction* DesktopPrompts::popup(QMenu& menu, const QPoint& at) { return menu.exec(at); }

void DesktopPrompts::open_url(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace telvane::gui
