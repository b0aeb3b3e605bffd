// The main window's services that lean on the operations code: the scheduled-run line, the
// problem report, the handler for failures in UI handlers and the takeover of older installs.
#include <exception>
#include <optional>

#include "app/crash_record.h"
#include "app/ui_logic.h"
#include "gui/daemon_job.h"
#include "gui/main_window.h"
#include "gui/service_texts.h"
#include "ops/report.h"
#include "ops/scheduler.h"
#include "ops/updater.h"
#include "store/migrate.h"
#include "store/paths.h"

namespace telvane::gui {
namespace fs = std::filesystem;

bool App::installed() const { return options_.services.installed.value_or(ops::running_installed()); }

void App::start_status_job() {
  start_daemon([queue = shared_queue()] {
    std::string text;
    try {
      text = ops::task_status();
    } catch (...) {
      text.clear();  // a failed query shows no line
    }
    queue->post(StatusMessage{std::move(text)});
  });
}

void App::make_report(QWidget* parent) {
  fs::path report;
  try {
    const store::Config config = cfg_loaded_ ? cfg_ : store::load_config();
    report = ops::make_report(config, options_.services.report_dir);
  } catch (const std::exception& e) {
    dialogs_->error(parent, report_failed_text(e.what()));
    return;
  }
  dialogs_->info(parent, report_done_text(report));
  try {
    app::open_path(report.parent_path());
  } catch (...) {
    // Not being able to open the folder takes nothing from the report.
  }
}

void App::on_error(const std::string& kind, const std::string& message, const std::string& trace) {
  std::optional<fs::path> record;
  try {
    const fs::path log_dir = cfg_loaded_ ? cfg_.log_dir : store::home_dir() / "logs";
    record = app::write_crash(log_dir, trace);
  } catch (...) {
    record.reset();  // the question is asked all the same
  }
  if (dialogs_->ask_yes_no(this, ui_error_question(kind, message, record))) make_report(this);
}

void App::migrate_legacy() {
  if (!installed()) return;
  std::optional<fs::path> old_dir;
  try {
    old_dir = store::needs_migration();
  } catch (...) {
    return;
  }
  if (!old_dir) return;
  if (!dialogs_->ask_yes_no(this, migration_question(*old_dir, store::home_dir()))) return;
  try {
    dialogs_->info(this, migration_done_text(store::migrate(*old_dir)));
  } catch (const std::exception& e) {
    dialogs_->error(this, migration_failed_text(e.what()));
  }
}

void App::copy_old_work_files() {
  if (!installed()) return;
  try {
    const int copied = store::move_old_work_files(cfg_);
    if (copied > 0) write(old_work_files_line(copied, cfg_.output_dir));
  } catch (...) {
    // The old files stay where they are; the next reload tries again.
  }
}

}  // namespace telvane::gui
