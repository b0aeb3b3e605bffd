#include "app/side_stages.h"

#include <fmt/format.h>

#include "calls/feedback.h"
#include "judging/engine.h"
#include "util/log.h"

namespace telvane::app {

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

SideStages default_side_stages() {
  SideStages stages;
  stages.feedback = feedback_stage;
  return stages;
}

}  // namespace telvane::app
