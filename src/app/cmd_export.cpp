// `export`: the whole-ledger workbook, or the CRM import and call-log CSV files.
#include <ostream>

#include <fmt/format.h>

#include "app/commands.h"
#include "calls/calls.h"
#include "pipeline/result_rows.h"
#include "sheets/output_file.h"
#include "store/db.h"
#include "store/paths.h"
#include "util/errors.h"

namespace telvane::app {

namespace {

int export_files(CommandContext& ctx) {
  const ExportArgs& args = ctx.args.export_;
  const store::Config& cfg = ctx.config;
  auto con = store::connect(cfg.db_path);
  std::ostream& out = ctx.output();

  if (args.crm || args.calls) {
    if (args.crm) {
      const auto path = args.out.empty() ? cfg.output_dir / store::u8path(ctx.run_date + "_CRM_가져오기.csv")
                                         : store::u8path(args.out);
      const std::size_t n = calls::export_crm(con, path, cfg.show_ceo);
      out << fmt::format("CRM용 {}곳을 내보냈습니다 (연락 거부 제외): {}", n, store::path_text(path))
          << std::endl;
    }
    if (args.calls) {
      // --out names the CRM file only; the call log always goes to its own default name.
      const auto path = cfg.output_dir / store::u8path(ctx.run_date + "_통화기록.csv");
      const std::size_t n = calls::export_calls(con, path);
      out << fmt::format("통화 기록 {}건을 내보냈습니다: {}", n, store::path_text(path)) << std::endl;
    }
    return 0;
  }

  const auto path = args.out.empty() ? cfg.output_dir / store::u8path(ctx.run_date + "_업체장부_전체.xlsx")
                                     : store::u8path(args.out);
  const std::size_t n = pipeline::export_all(con, path, cfg.show_ceo);
  out << fmt::format("{}곳을 내보냈습니다: {}", n, store::path_text(path)) << std::endl;
  return 0;
}

}  // namespace

int cmd_export(CommandContext& ctx) {
  try {
    return export_files(ctx);
  } catch (const sheets::OutputError& e) {
    throw util::OrderlyStop(e.what());  // the user can fix it: a message, not a crash record
  }
}

}  // namespace telvane::app
