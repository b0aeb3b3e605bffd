#pragma once
// The main window of the windowed program.
#include <QMainWindow>

namespace telvane::gui {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace telvane::gui
