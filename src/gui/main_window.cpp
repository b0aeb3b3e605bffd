#include "gui/main_window.h"

#include <QString>

#include "util/version.h"

namespace telvane::gui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Telvane ") +
                 QString::fromUtf8(util::VERSION.data(), int(util::VERSION.size())));
}

}  // namespace telvane::gui
