#pragma once
// The commands of both programs: one parsed-arguments struct and one handler per command.
// A handler prints its lines on ctx.out and returns the process exit status.
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/config.h"

namespace telvane::app {

struct CheckArgs {};
struct RunArgs {
  std::optional<int> light;   // absent: DAILY_LIGHT_LIMIT
  std::optional<int> detail;  // absent: MAX_DETAIL_PER_RUN
  bool no_notify = false;
};
struct ImportArgs {};
struct PublicArgs {};
struct ExportArgs {
  std::string out;  // empty: the default file in output_dir
  bool crm = false;
  bool calls = false;
};
struct ApplyReviewArgs {
  std::string file;
};
struct StatsArgs {};
struct UpdateArgs {
  bool install = false;
};
struct VersionArgs {};
struct ReportArgs {};
struct FeedbackArgs {
  bool send = false;
};
struct VerifyArgs {
  std::optional<int> limit;  // absent: VERIFY_PER_RUN
};
struct RedoArgs {
  std::string date;
};
struct RequeueArgs {
  int limit = 0;
  std::string order = "auto";  // auto, old or new
  std::string date_from;
  std::string date_to;
  std::string list_name;
  std::optional<int> min_days;  // absent: REQUEUE_MIN_DAYS
};
struct RecheckArgs {
  std::vector<std::string> names;
  int masked = 0;
  std::string since;
};
struct SourceScanArgs {
  int limit = 0;  // 0: all
  bool no_fetch = false;
};
struct CompareArgs {
  int limit = 30;
  std::vector<std::string> names;
  bool rules_only = false;
  std::string status;
};
// Not in the Windows program's table: there the settings window registers the task.
struct ScheduleArgs {
  std::string at;  // HH:MM: register the daily run at this time
  bool weekdays = false;
  bool off = false;
};
struct DiagnoseArgs {
  std::vector<std::string> names;
  bool ai = false;
};

// The parsed command line: the command word and the arguments of that command.
struct CommandLine {
  std::string command;
  CheckArgs check;
  RunArgs run;
  ImportArgs import;
  PublicArgs public_;
  ExportArgs export_;
  ApplyReviewArgs apply_review;
  StatsArgs stats;
  UpdateArgs update;
  VersionArgs version;
  ReportArgs report;
  FeedbackArgs feedback;
  VerifyArgs verify;
  RedoArgs redo;
  RequeueArgs requeue;
  RecheckArgs recheck;
  SourceScanArgs source_scan;
  CompareArgs compare;
  DiagnoseArgs diagnose;
  ScheduleArgs schedule;
};

// What every handler receives.
struct CommandContext {
  store::Config config;
  std::string run_date;  // YYYY-MM-DD, taken once when the command started
  CommandLine args;
  std::ostream* out = nullptr;  // standard output unless a caller redirects it
  std::ostream& output() const;
};

// Commands that run without the run lock.
bool is_lock_free(std::string_view command);

int cmd_check(CommandContext& ctx);
int cmd_run(CommandContext& ctx);
int cmd_import(CommandContext& ctx);
int cmd_public(CommandContext& ctx);
int cmd_export(CommandContext& ctx);
int cmd_apply_review(CommandContext& ctx);
int cmd_stats(CommandContext& ctx);
int cmd_update(CommandContext& ctx);
int cmd_version(CommandContext& ctx);
int cmd_report(CommandContext& ctx);
int cmd_feedback(CommandContext& ctx);
int cmd_verify(CommandContext& ctx);
int cmd_redo(CommandContext& ctx);
int cmd_requeue(CommandContext& ctx);
int cmd_recheck(CommandContext& ctx);
int cmd_source_scan(CommandContext& ctx);
int cmd_compare(CommandContext& ctx);
int cmd_diagnose(CommandContext& ctx);
int cmd_schedule(CommandContext& ctx);

// Runs the handler of ctx.args.command.
int run_handler(CommandContext& ctx);

}  // namespace telvane::app
