// `diagnose`: what each stage of a detail check sees for the named companies; takes no lock.
#include "app/commands.h"
#include "app/stage_options.h"
#include "ops/diagnose.h"
#include "store/db.h"

namespace telvane::app {

int cmd_diagnose(CommandContext& ctx) {
  const auto& cfg = ctx.config;
  ops::DiagnoseOptions options;
  const auto evidence = evidence_options(cfg);
  options.noise_domains = evidence.noise_domains;
  options.max_pages = evidence.max_pages;
  options.switches = judging_switches(cfg);
  options.log_dir = cfg.log_dir;

  auto ledger = store::connect(cfg.db_path);
  auto naver = make_naver(cfg);
  auto fetcher = make_fetcher(cfg);
  // Built only when asked for: without --ai no judging service is touched.
  auto engine = ctx.args.diagnose.ai ? make_engine(cfg) : nullptr;
  ops::diagnose(ledger, options, {*naver, *fetcher, engine.get()}, ctx.args.diagnose.names, ctx.output());
  return 0;
}

}  // namespace telvane::app
