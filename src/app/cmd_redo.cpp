// `redo`: undoes one day's detail verdicts so the judging decides again.
#include <cctype>
#include <iostream>

#include "app/commands.h"
#include "pipeline/requeue.h"
#include "store/db.h"

namespace telvane::app {

namespace {

// YYYY-MM-DD as the ledger writes run dates; any other text would match no day.
bool is_run_date(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (i != 4 && i != 7 && !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

}  // namespace

int cmd_redo(CommandContext& ctx) {
  const std::string& date = ctx.args.redo.date;
  if (!is_run_date(date)) {
    std::cerr << "날짜를 2026-10-15 처럼 연-월-일로 적어 주세요: " << date << std::endl;
    return 1;
  }
  auto ledger = store::connect(ctx.config.db_path);
  const int n = pipeline::redo_date(ledger, date);
  ctx.output() << date << " 판정 " << n
               << "곳을 취소하고 정밀 조회 대기로 돌렸습니다. 이제 run 을 실행하세요." << std::endl;
  return 0;
}

}  // namespace telvane::app
