// `run`: the daily run; the notification text is printed at its end.
#include <ostream>

#include "app/commands.h"
#include "app/daily_run.h"

namespace telvane::app {

int cmd_run(CommandContext& ctx) {
  RunLimits limits;
  limits.light = ctx.args.run.light;
  limits.detail = ctx.args.run.detail;
  limits.no_notify = ctx.args.run.no_notify;
  const RunOutcome outcome = daily_run(ctx.config, ctx.run_date, limits);
  ctx.output() << outcome.notification << std::endl;
  return 0;
}

}  // namespace telvane::app
