#include <iostream>
#include <ostream>

#include "app/commands.h"
#include "ops/scheduler.h"
#include "store/paths.h"

namespace telvane::app {

// The daily run of this program (telcon beside it) in the user's own scheduler.
int cmd_schedule(CommandContext& ctx) {
  const auto& a = ctx.args.schedule;
  if (!a.at.empty() || a.off) {
    const auto r = a.off ? ops::unregister_task() : ops::register_task(store::exe_dir(), a.at, a.weekdays);
    (r.ok ? ctx.output() : std::cerr) << r.message << std::endl;
    return r.ok ? 0 : 1;
  }
  const std::string status = ops::task_status();
  ctx.output() << (status.empty() ? std::string(ops::NOTHING_REGISTERED) : status) << std::endl;
  return 0;
}

}  // namespace telvane::app
