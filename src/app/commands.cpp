/*
 * Maps the command word to its handler and holds the two handlers too small for a file of their
 * own. The handlers share one CommandContext, print through its output() and return the exit
 * status that run_handler passes on unchanged.
 */
#include "app/commands.h"

#include <iostream>

#include "store/db.h"
#include "util/version.h"

namespace telvane::app {

// A null out means standard output; the stream is borrowed, so a caller that redirects must keep
// it alive while the handler runs.
std::ostream& CommandContext::output() const { return out ? *out : std::cout; }

// Compares exact words; a command not listed here, including a new one, counts as needing the run
// lock.
bool is_lock_free(std::string_view command) {
  return command == "report" || command == "version" || command == "update" || command == "check" ||
         command == "diagnose" || command == "schedule";
}

int cmd_version(CommandContext& ctx) {
  ctx.output() << util::VERSION << std::endl;
  return 0;
}

int cmd_stats(CommandContext& ctx) {
  auto ledger = store::connect(ctx.config.db_path);
  for (const auto& [label, value] : store::stats(ledger, ctx.run_date))
    ctx.output() << label << ": " << value << '\n';
  ctx.output().flush();
  return 0;
}

int run_handler(CommandContext& ctx) {
  const std::string& c = ctx.args.command;
  if (c == "check") return cmd_check(ctx);
  if (c == "run") return cmd_run(ctx);
  if (c == "import") return cmd_import(ctx);
  if (c == "public") return cmd_public(ctx);
  if (c == "export") return cmd_export(ctx);
  if (c == "apply-review") return cmd_apply_review(ctx);
  if (c == "stats") return cmd_stats(ctx);
  if (c == "update") return cmd_update(ctx);
  if (c == "version") return cmd_version(ctx);
  if (c == "report") return cmd_report(ctx);
  if (c == "feedback") return cmd_feedback(ctx);
  if (c == "verify") return cmd_verify(ctx);
  if (c == "redo") return cmd_redo(ctx);
  if (c == "requeue") return cmd_requeue(ctx);
  if (c == "recheck") return cmd_recheck(ctx);
  if (c == "source-scan") return cmd_source_scan(ctx);
  if (c == "compare") return cmd_compare(ctx);
  if (c == "diagnose") return cmd_diagnose(ctx);
  if (c == "schedule") return cmd_schedule(ctx);
  // Reached when a command word has no branch above, so a new command needs one here as well as
  // its declaration.
  throw std::logic_error("no handler for command: " + c);
}

}  // namespace telvane::app
