// `verify`: re-verifies the stored personal numbers now.
#include <ostream>

#include "app/commands.h"
#include "app/stage_options.h"
#include "pipeline/verify_numbers.h"
#include "sources/fetcher.h"
#include "store/db.h"

namespace telvane::app {

int cmd_verify(CommandContext& ctx) {
  // The option overwrites the setting in the context, and this has to happen before verify_options
  // reads the config below.
  if (ctx.args.verify.limit) ctx.config.verify_per_run = *ctx.args.verify.limit;
  auto ledger = store::connect(ctx.config.db_path);
  auto fetcher = make_fetcher(ctx.config);
  const auto r = pipeline::verify_numbers(ledger, verify_options(ctx.config), *fetcher, ctx.run_date);
  auto& out = ctx.output();
  out << "다시 확인 " << r.checked << "개 → 그대로 " << r.kept << ", 처음 안 보임 " << r.missing << ", 지움 "
      << r.removed << ", 확인 못 함 " << r.pending << '\n';
  // One line per deleted number follows the totals, so the user can see which company lost which
  // number.
  for (const auto& [name, number] : r.removed_list) out << "  지움: " << name << ' ' << number << '\n';
  out.flush();
  return 0;
}

}  // namespace telvane::app
