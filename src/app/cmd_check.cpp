// `check`: the setup check. It takes no run lock and leaves the ledger alone; its verdict is
// in its last line, the exit status is 0 either way.
#include "app/commands.h"
#include "app/setup_check.h"

namespace telvane::app {

int cmd_check(CommandContext& ctx) {
  setup_check(ctx.config, ctx.output());
  return 0;
}

}  // namespace telvane::app
