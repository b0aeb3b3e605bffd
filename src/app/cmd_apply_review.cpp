// `apply-review`: applies a filled-in result workbook, prints its counts and sends the
// wrong-number reports it left waiting.
#include <iostream>
#include <ostream>

#include <fmt/format.h>

#include "app/commands.h"
#include "app/stage_options.h"
#include "calls/feedback.h"
#include "pipeline/review.h"
#include "sheets/review_reader.h"
#include "sheets/xlsx_reader.h"
#include "store/db.h"
#include "store/paths.h"

namespace telvane::app {

int cmd_apply_review(CommandContext& ctx) {
  std::ostream& out = ctx.output();
  const std::filesystem::path workbook = store::u8path(ctx.args.apply_review.file);
  auto con = store::connect(ctx.config.db_path);

  pipeline::ReviewCounts counts;
  try {
    counts = pipeline::apply_review(con, review_options(ctx.config), workbook, ctx.run_date);
  } catch (const sheets::ReviewSheetError& e) {
    out.flush();
    std::cerr << e.what() << std::endl;
    return 1;
  } catch (const sheets::XlsxError& e) {
    // Not a workbook at all: a failure of its own, recorded like any other, naming the file.
    throw sheets::XlsxError(fmt::format("결과 파일 '{}'을(를) 읽을 수 없습니다: {}",
                                        store::path_text(workbook.filename()), e.what()));
  }
  out << "사람 확인 반영: " << counts.text() << std::endl;

  if (!calls::feedback::pending(con).empty()) {
    const calls::feedback::FlushCounts sent = calls::feedback::flush(con, flush_options(ctx.config));
    if (sent.sent + sent.failed > 0) {
      std::string line = fmt::format("오판 신고 {}건 보냄", sent.sent);
      if (sent.failed > 0) line += fmt::format(" (못 보낸 {}건은 다음 조회 때)", sent.failed);
      out << line << std::endl;
    }
  }
  return 0;
}

}  // namespace telvane::app
