#pragma once
// The daily run's side stages (public data, wrong-number reports, re-verification, closure
// check, notifications) behind one seam. Each is an optional callable; an empty one is skipped
// and the run goes on with its next step.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "platform/desktop_notify.h"
#include "store/config.h"

namespace telvane::judging {
class Engine;
}
namespace telvane::sources {
class Fetcher;
}

namespace telvane::app {

// What a side stage receives from the run: its settings, its one writer connection and date,
// and, where a stage needs them, the engine with its check result and the page fetcher.
struct StageContext {
  const store::Config& config;
  SQLite::Database& ledger;
  std::string run_date;
  judging::Engine* engine = nullptr;
  bool engine_ok = false;
  sources::Fetcher* fetcher = nullptr;  // null before the detail check built it
};

// Side stage B: the report summary for the "오판 신고" summary pair (empty: "없음").
struct FeedbackStageResult {
  std::string summary;
};

// Side stage C: numbers re-checked and numbers removed.
struct VerifyStageResult {
  int checked = 0;
  int removed = 0;
};

// What side stage E needs to send the day's notifications.
struct NotifyRequest {
  std::string text;  // the notification text of the run
  int found = 0;     // telephone finds
  int partial = 0;   // homepage-only finds
  int detail = 0;    // detail checks
  int review = 0;    // review rows
  bool no_notify = false;
  std::optional<std::filesystem::path> workbook;  // the result workbook when one was written
};

struct SideStages {
  std::function<void(StageContext&)> public_data;              // A, step 5
  std::function<FeedbackStageResult(StageContext&)> feedback;  // B, step 14
  std::function<VerifyStageResult(StageContext&)> verify;      // C, step 15
  std::function<void(StageContext&)> closure;                  // D, step 16
  // E, step 23: the channel names that succeeded.
  std::function<std::vector<std::string>(StageContext&, const NotifyRequest&)> notify;
};

// Side stage A: loads the public-data folder (logging what it loaded) and applies the register
// to the companies waiting for their first detail check.
void public_stage(StageContext& ctx);

// Side stage B: sends the waiting wrong-number reports (through the run's engine when it is the
// judging server and its check was ok) and logs what happened.
FeedbackStageResult feedback_stage(StageContext& ctx);

// Side stage C: re-verification of personal numbers with the run's page fetcher (one of its
// own when the run has none), logging its counts when anything was checked.
VerifyStageResult verify_stage(StageContext& ctx);

// Side stage D: the tax-office closure check, when NTS_SERVICE_KEY is set.
void closure_stage(StageContext& ctx);

// How side stage E reaches its channels. The defaults are those of the installed program; the
// tests point the mail at a test CA and the desktop notification at a program of their own.
struct NotifyChannels {
  std::filesystem::path mail_ca_file;  // empty: the system's CA store
  platform::DesktopNotifier desktop;
};

// Side stage E: the day's notifications, unless the run was started with no-notify or nothing
// new was found and NOTIFY_ONLY_NEW is on. Returns the names of the channels that succeeded.
std::vector<std::string> notify_stage(StageContext& ctx, const NotifyRequest& request,
                                      const NotifyChannels& channels = {});

// The stages the run uses: those that are built; the others stay empty and are skipped.
SideStages default_side_stages();

}  // namespace telvane::app
