// `requeue`: raises unfound companies into the detail queue again.
#include <ostream>

#include "app/commands.h"
#include "pipeline/requeue.h"
#include "store/db.h"

namespace telvane::app {

int cmd_requeue(CommandContext& ctx) {
  const auto& a = ctx.args.requeue;
  // An absent min_days falls back to the configured value here, so the query and the notice below
  // both use the same resolved number.
  pipeline::RequeueQuery query{.limit = a.limit,
                               .order = a.order,
                               .date_from = pipeline::requeue_date(a.date_from),
                               .date_to = pipeline::requeue_date(a.date_to),
                               .list_name = a.list_name,
                               .min_days = a.min_days.value_or(ctx.config.requeue_min_days)};
  auto ledger = store::connect(ctx.config.db_path);
  const int raised = pipeline::requeue_unfound(ledger, query, ctx.run_date);
  auto& out = ctx.output();
  // Tells the user that the limit was not filled: limit 50 with 20 raised prints the notice, while
  // limit 0 never does, since the count cannot be below it.
  if (raised < query.limit)
    out << "[안내] 조건에 맞는 업체가 " << raised << "곳뿐입니다. (네이버·구글로 검색한 지 " << query.min_days
        << "일이 안 된 업체는 제외)\n";
  out << "미확보 " << raised << "곳을 정밀 조회 대기로 올렸습니다." << std::endl;
  return 0;
}

}  // namespace telvane::app
