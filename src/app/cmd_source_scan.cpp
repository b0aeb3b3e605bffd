// `source-scan`: fills in the source types of stored numbers without any search or judge call.
#include <ostream>

#include "app/commands.h"
#include "app/stage_options.h"
#include "pipeline/source_scan.h"
#include "sources/fetcher.h"
#include "store/db.h"

namespace telvane::app {

int cmd_source_scan(CommandContext& ctx) {
  const auto& args = ctx.args.source_scan;
  auto ledger = store::connect(ctx.config.db_path);
  auto fetcher = make_fetcher(ctx.config);
  const auto r =
      pipeline::source_scan(ledger, *fetcher, ctx.config.play_base_url, args.limit, !args.no_fetch);
  auto& out = ctx.output();
  out << "출처 유형 확인 " << r.checked << "곳 (페이지 다시 읽음 " << r.refetched << "개)\n";
  out << "  ";
  bool first = true;
  for (const auto& [type, n] : r.largest_first()) {
    if (!first) out << ", ";
    out << type << ' ' << n;
    first = false;
  }
  out << '\n';
  out.flush();
  return 0;
}

}  // namespace telvane::app
