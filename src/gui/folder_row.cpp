/*
 * Shows the folder that holds the list and result folders, and lets the user change or open it.
 * The configuration is the source of truth: the row shows the parent of its output folder, and a
 * change is saved to the settings file, reloaded into the application and only then displayed. The
 * chooser is passed in as a function, so the row can work without a real dialog.
 */
#include "gui/folder_row.h"

#include <filesystem>
#include <system_error>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/ui_logic.h"
#include "gui/main_window.h"
#include "store/settings_store.h"

namespace telvane::gui {
namespace fs = std::filesystem;
namespace {

QString path_text(const fs::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

FolderChooser qt_folder_chooser() {
  return [](QWidget* parent, const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, title, start);
  };
}

FolderRow::FolderRow(QWidget* parent, App& app, FolderChooser choose)
    : QWidget(parent), app_(app), choose_(std::move(choose)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(QStringLiteral("명단·결과 폴더"), this);
  label->setFixedWidth(110);
  field_ = new QLineEdit(this);
  field_->setObjectName("folder");
  field_->setReadOnly(true);
  field_->setText(path_text(app_.config().output_dir.parent_path()));
  auto* change_button = new QPushButton(QStringLiteral("바꾸기…"), this);
  auto* open_button = new QPushButton(QStringLiteral("열기"), this);
  // In a dialog, an auto-default button could be pressed by Enter in another field.
  for (QPushButton* b : {change_button, open_button}) b->setAutoDefault(false);
  row->addWidget(label);
  row->addWidget(field_, 1);
  row->addWidget(change_button);
  row->addWidget(open_button);
  connect(change_button, &QPushButton::clicked, this, [this] { change(); });
  connect(open_button, &QPushButton::clicked, this, [this] {
    // Read at click time, so a folder changed since the row was built is the one opened.
    const fs::path folder = app_.config().output_dir;
    std::error_code ec;
    // The error code overload reports a failed creation through `ec` instead of throwing out of
    // the slot.
    fs::create_directories(folder, ec);
    app::open_path(folder);
  });
}

QString FolderRow::shown() const { return field_->text(); }

void FolderRow::change() {
  const QString chosen = choose_(
      this, QStringLiteral("명단과 결과 파일을 둘 폴더 (그 안에 '명단'·'결과' 폴더가 생깁니다)"), shown());
  if (chosen.isEmpty()) return;
  fs::path folder = fs::path(chosen.toStdString()).lexically_normal();
  // "/a/결과/" has an empty filename, which would hide the folder name from the next test; its
  // parent path is "/a/결과".
  if (!folder.has_filename()) folder = folder.parent_path();  // a trailing separator
  // Picking one of the two subfolders means their parent: "/a/결과" becomes "/a", where it would
  // otherwise lead to "/a/결과/결과".
  if (folder.filename() == "결과" || folder.filename() == "명단") folder = folder.parent_path();
  store::save_settings(app_.config().env_path, {{"INPUT_DIR", (folder / "명단").string()},
                                                {"OUTPUT_DIR", (folder / "결과").string()}});
  app_.reload();
  field_->setText(path_text(folder));
}

}  // namespace telvane::gui
