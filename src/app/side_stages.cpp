#include "app/side_stages.h"

#include <memory>

#include <fmt/format.h>

#include "calls/feedback.h"
#include "judging/engine.h"
#include "pipeline/closure.h"
#include "pipeline/public_ledger.h"
#include "pipeline/verify_numbers.h"
#include "sources/fetcher.h"
#include "util/log.h"

namespace telvane::app {

void public_stage(StageContext& ctx) {
  const auto loaded = pipeline::import_public(ctx.ledger, ctx.config, ctx.run_date);
  if (loaded.rows > 0)
    util::log_info("2) 공공데이터 적재 {}건 → 확보 {}, 일부 {}, 사람확인 {}", loaded.rows, loaded.found,
                   loaded.partial, loaded.review);
  pipeline::apply_public_to_new(ctx.ledger, ctx.config, ctx.run_date);
}

FeedbackStageResult feedback_stage(StageContext& ctx) {
  namespace fb = calls::feedback;
  if (!fb::pending(ctx.ledger).empty()) {
    judging::Engine* through =
        (ctx.engine && ctx.engine->mode() == "server" && ctx.engine_ok) ? ctx.engine : nullptr;
    const fb::FlushCounts counts = fb::flush(ctx.ledger, ctx.config, through);
    if (counts.sent > 0 || counts.failed > 0) {
      std::string line = fmt::format("오판 신고 {}건 보냄", counts.sent);
      if (counts.failed > 0) line += fmt::format(" (못 보낸 {}건은 다음에)", counts.failed);
      util::log_info("{}", line);
    }
  }
  return FeedbackStageResult{fb::summary(ctx.ledger)};
}

VerifyStageResult verify_stage(StageContext& ctx) {
  std::unique_ptr<sources::Fetcher> own;
  sources::Fetcher* fetcher = ctx.fetcher;
  if (!fetcher) {
    own = sources::Fetcher::from_config(ctx.config);
    fetcher = own.get();
  }
  const auto r = pipeline::verify_numbers(ctx.ledger, ctx.config, *fetcher, ctx.run_date);
  if (r.checked > 0)
    util::log_info(
        "5) 010·050 다시 확인 {}개 → 그대로 {}, 처음 안 보임 {}(다음에 한 번 더), 지움 {}, 확인 못 함 {}",
        r.checked, r.kept, r.missing, r.removed, r.pending);
  return VerifyStageResult{r.checked, r.removed};
}

void closure_stage(StageContext& ctx) {
  if (ctx.config.nts_service_key.empty()) return;
  const auto r = pipeline::check_closed(ctx.ledger, ctx.config, ctx.run_date);
  std::string line = fmt::format("6) 국세청 상태조회 {}곳 → 폐업 {}곳", r.checked, r.closed);
  if (!r.error.empty()) line += fmt::format(" (오류: {})", r.error);
  util::log_info("{}", line);
}

SideStages default_side_stages() {
  SideStages stages;
  stages.public_data = public_stage;
  stages.verify = verify_stage;
  stages.closure = closure_stage;
  stages.feedback = feedback_stage;
  return stages;
}

}  // namespace telvane::app
