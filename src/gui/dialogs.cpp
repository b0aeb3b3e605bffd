/*
 * Carries out the windows' messages, questions and file choices with Qt's modal boxes and
 * choosers, and turns button codes into plain values. A box, chooser or menu holds its caller
 * until it is answered while Qt goes on handling events, so state the caller read beforehand may
 * have changed by then. Web addresses are checked before they reach the browser.
 */
#include "gui/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace telvane::gui {

void QtDialogs::info(QWidget* parent, const QString& text) {
  QMessageBox::information(parent, kCaption, text);
}
void QtDialogs::warning(QWidget* parent, const QString& text) {
  QMessageBox::warning(parent, kCaption, text);
}
void QtDialogs::error(QWidget* parent, const QString& text) { QMessageBox::critical(parent, kCaption, text); }

bool QtDialogs::ask_yes_no(QWidget* parent, const QString& text, Answer by_default) {
  return QMessageBox::question(parent, kCaption, text, QMessageBox::Yes | QMessageBox::No,
                               by_default == Answer::yes ? QMessageBox::Yes : QMessageBox::No) ==
         QMessageBox::Yes;
}

Answer QtDialogs::ask_yes_no_cancel(QWidget* parent, const QString& text) {
  switch (QMessageBox::question(parent, kCaption, text,
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                QMessageBox::Cancel)) {
    case QMessageBox::Yes:
      return Answer::yes;
    case QMessageBox::No:
      return Answer::no;
    // Closing the box or pressing Esc also lands here, so dismissing it never counts as yes or no.
    default:
      return Answer::cancel;
  }
}

QStringList QtDialogs::open_files(QWidget* parent, const FileChoice& choice) {
  return QFileDialog::getOpenFileNames(parent, choice.title, choice.folder, choice.filter);
}

QString QtDialogs::open_file(QWidget* parent, const FileChoice& choice) {
  return QFileDialog::getOpenFileName(parent, choice.title, choice.folder, choice.filter);
}

QString QtDialogs::save_file(QWidget* parent, const FileChoice& choice) {
  // Built by hand because the static getSaveFileName takes no default suffix. With suffix "xlsx",
  // a typed "report" comes back as "report.xlsx".
  QFileDialog dialog(parent, choice.title, choice.folder, choice.filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(choice.suffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

QAction* QtDialogs::pop_up(QMenu& menu, const QPoint& at) { return menu.exec(at); }

void QtDialogs::open_url(const QUrl& url) {
  if (is_web_address(url)) QDesktopServices::openUrl(url);
}

bool is_web_address(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

}  // namespace telvane::gui
