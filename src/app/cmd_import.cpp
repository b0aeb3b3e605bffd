/*
 * Brings the lists of the input folder into the ledger under the run date, then prints the
 * warnings followed by the counts of new and updated companies.
 */
#include <ostream>

#include "app/commands.h"
#include "pipeline/import.h"
#include "store/db.h"

namespace telvane::app {

int cmd_import(CommandContext& ctx) {
  auto ledger = store::connect(ctx.config.db_path);
  const auto result = pipeline::import_lists(ledger, ctx.config.input_dir, ctx.run_date);
  for (const auto& warning : result.warnings) ctx.output() << "경고: " << warning << '\n';
  ctx.output() << "신규 " << result.new_count << "곳 등록, 기존 " << result.updated << "곳 갱신" << std::endl;
  return 0;
}

}  // namespace telvane::app
