#pragma once
// The folder row of the setup wizard and the settings window: where the list and result folders
// live, moved by choosing their parent.
#include <functional>

#include <QString>
#include <QWidget>

class QLineEdit;

namespace telvane::gui {

class App;

// Asks for a folder; an empty answer means cancelled. Tests answer it themselves.
using FolderChooser = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;
FolderChooser qt_folder_chooser();

class FolderRow : public QWidget {
 public:
  FolderRow(QWidget* parent, App& app, FolderChooser choose = qt_folder_chooser());

  QString shown() const;
  // "바꾸기…": a chosen folder named 결과 or 명단 stands for its parent.
  void change();

 private:
  App& app_;
  FolderChooser choose_;
  QLineEdit* field_ = nullptr;
};

}  // namespace telvane::gui
