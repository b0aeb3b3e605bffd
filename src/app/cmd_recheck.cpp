// `recheck`: raises named companies, or those left undecided behind a masked representative.
#include <algorithm>
#include <ostream>

#include "app/commands.h"
#include "pipeline/requeue.h"
#include "store/db.h"

namespace telvane::app {

// Both options may be given in one call; the masked companies are raised first, then the named
// ones, on one ledger connection.
int cmd_recheck(CommandContext& ctx) {
  const auto& a = ctx.args.recheck;
  if (a.masked == 0 && a.names.empty()) return 0;
  auto ledger = store::connect(ctx.config.db_path);
  auto& out = ctx.output();
  if (a.masked != 0) {
    const int n = pipeline::recheck_masked(ledger, a.masked, pipeline::eight_digit_date(a.since));
    // The suggested --detail is never below 1: n = 0 still prints 1, n = 12 prints 12.
    out << "대표자가 가려진 채 미확인으로 끝난 업체 " << n
        << "곳을 정밀 조회 대기로 올렸습니다. 이제 run --light 0 --detail " << std::max(n, 1)
        << " 을 실행하세요.\n";
  }
  if (!a.names.empty()) {
    const auto missing = pipeline::recheck_names(ledger, a.names);
    // The count is the names given minus those handed back as missing, so 5 names with 2 missing
    // print 3.
    out << a.names.size() - missing.size() << "곳을 정밀 조회 대기로 올렸습니다.";
    if (!missing.empty()) {
      out << " 장부에 없음: ";
      for (std::size_t i = 0; i < missing.size(); ++i) out << (i ? ", " : "") << missing[i];
    }
    out << " 이제 run 을 실행하세요.\n";
  }
  out.flush();
  return 0;
}

}  // namespace telvane::app
