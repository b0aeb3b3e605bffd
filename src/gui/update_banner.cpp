/*
 * Asks the judging server for a newer version, offers it in a row that starts hidden and, once the
 * user agrees, downloads and starts the installer. The network work runs on daemon threads, which
 * touch no widget themselves: progress, success and failure go back as CallMessages on the shared
 * window queue. show_update stores the offer that do_update reads, so do_update returns at once
 * while no offer with a manifest is stored.
 */
#include "gui/update_banner.h"

#include <exception>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "gui/daemon_job.h"
#include "gui/main_window.h"
#include "gui/service_texts.h"
#include "ops/updater.h"
#include "util/version.h"

namespace telvane::gui {

UpdateBanner::UpdateBanner(App& app, const ServiceOptions& options, QWidget* parent)
    : QFrame(parent), app_(app), options_(options) {
  // The style sheet selector below matches this object name; if the two differ, the background is
  // lost.
  setObjectName("update_banner");
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#update_banner { background: #e8f0fb; }"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 6, 10, 6);
  label_ = new QLabel(this);
  label_->setObjectName("update_text");
  label_->setWordWrap(true);
  label_->setMaximumWidth(420);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  button_ = new QPushButton(kUpdateButtonText, this);
  row->addWidget(label_, 1);
  row->addStretch(0);
  row->addWidget(button_, 0, Qt::AlignRight | Qt::AlignVCenter);
  connect(button_, &QPushButton::clicked, this, [this] { do_update(); });
  hide();
}

UpdateBanner::~UpdateBanner() = default;

QString UpdateBanner::text() const { return label_->text(); }

void UpdateBanner::set_text(const QString& text) {
  label_->setText(text);
  emit text_changed(text);
}

void UpdateBanner::check_update() {
  // With nothing to ask, the check still counts as done, so code watching checks_done() sees it
  // end.
  if (!app_.config_loaded() || app_.config().judge_server_url.empty()) {
    ++checks_done_;
    return;
  }
  // Server and keys are copied here on the calling thread, so the worker doesn't read the
  // configuration while it may change.
  const std::string server = app_.config().judge_server_url;
  const auto keys = options_.release_keys;
  start_daemon([queue = app_.shared_queue(), server, keys, this] {
    auto result = std::make_shared<ops::CheckResult>();
    try {
      *result = keys ? ops::check(server, util::VERSION, *keys) : ops::check(server);
    } catch (const std::exception& e) {
      *result = {};
      result->reason = e.what();
    } catch (...) {
      *result = {};
    }
    // Run on the UI thread only while the window lives: its queue is drained by nobody else.
    queue->post(CallMessage{[this, result, server] {
      offer_server_ = server;
      // Failed checks arrive here as well, since both handlers in the worker fall through to the
      // post.
      ++checks_done_;
      show_update(*result);
    }});
  });
}

void UpdateBanner::show_update(const ops::CheckResult& result) {
  // An earlier offer and its text stay in place when a later check finds nothing newer.
  if (!result.available) return;
  offer_ = std::make_unique<ops::CheckResult>(result);
  const bool installed = options_.installed.value_or(ops::running_installed());
  set_text(update_banner_text(result.version, result.mandatory, result.notes, installed));
  show();
}

void UpdateBanner::do_update() {
  if (!offer_ || !offer_->manifest) return;
  if (app_.job_running()) {
    app_.dialogs().info(&app_, kWaitForJobText);
    return;
  }
  if (!app_.dialogs().ask_yes_no(&app_, update_question(offer_->version, offer_->notes))) return;
  // Blocks a second download during this one; only update_failed enables the button again.
  button_->setEnabled(false);
  std::string server = offer_server_.empty() ? app_.config().judge_server_url : offer_server_;
  start_daemon([queue = app_.shared_queue(), server = std::move(server), manifest = *offer_->manifest,
                options = options_, this] {
    try {
      // 101 is no reachable percentage, so even the first 0 counts as a change and is shown.
      std::uint64_t last_percent = 101;
      const auto installer = ops::download(server, manifest, options.download_dir,
                                           [&](std::uint64_t received, std::uint64_t total) {
                                             // Without a known total there is no percentage, and
                                             // the division below would be by zero.
                                             if (total == 0) return;
                                             // Integer division rounds down: 3999 of 200000 bytes
                                             // gives 1, 4000 gives 2, and only then is a new text
                                             // posted.
                                             const std::uint64_t percent = received * 100 / total;
                                             if (percent == last_percent)
                                               return;  // one message per step, not per chunk
                                             last_percent = percent;
                                             const QString text = download_progress_text(received, total);
                                             queue->post(CallMessage{[this, text] { set_text(text); }});
                                           });
      if (options.install)
        options.install(installer);
      else
        ops::install(installer, manifest, true);
      // Reached only when download and install returned without throwing. The timer is created
      // inside the queued call, so it belongs to the UI thread and its event loop.
      queue->post(CallMessage{[this, delay = options.close_delay_ms] {
        set_text(kInstallingText);
        QTimer::singleShot(delay, &app_, [this] { app_.close(); });
      }});
    } catch (const std::exception& e) {
      // The message is copied into a string because e is gone by the time the UI thread runs the
      // call.
      queue->post(CallMessage{[this, error = std::string(e.what())] { update_failed(error); }});
    } catch (...) {
      queue->post(CallMessage{[this] { update_failed("알 수 없는 오류"); }});
    }
  });
}

void UpdateBanner::update_failed(const std::string& error) {
  set_text(update_failed_text(error));
  button_->setEnabled(true);
}

}  // namespace telvane::gui
