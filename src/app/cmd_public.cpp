// `public`: loads the public-data folder into the ledger and applies it.
#include <ostream>

#include "app/commands.h"
#include "app/stage_options.h"
#include "pipeline/public_ledger.h"
#include "store/db.h"

namespace telvane::app {

int cmd_public(CommandContext& ctx) {
  auto ledger = store::connect(ctx.config.db_path);
  const auto r = pipeline::import_public(ledger, public_options(ctx.config), ctx.run_date);
  ctx.output() << "공공데이터 " << r.rows << "건 적재 → 확보 " << r.found << ", 일부 " << r.partial
               << ", 사람확인 " << r.review << std::endl;
  return 0;
}

}  // namespace telvane::app
