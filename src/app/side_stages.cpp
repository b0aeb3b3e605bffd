/*
 * Carries out the daily run's side stages as free functions that share one StageContext. Each one
 * takes its options from the context's config, hands the work to the pipeline, feedback or
 * notification code, and logs the counts. default_side_stages puts them into the table of
 * callables through which the run reaches them.
 */
#include "app/side_stages.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/stage_options.h"
#include "calls/feedback.h"
#include "judging/engine.h"
#include "judging/remote_engine.h"
#include "ops/notify.h"
#include "pipeline/closure.h"
#include "pipeline/public_ledger.h"
#include "pipeline/verify_numbers.h"
#include "sources/fetcher.h"
#include "util/log.h"

namespace telvane::app {

void public_stage(StageContext& ctx) {
  const auto loaded = pipeline::import_public(ctx.ledger, public_options(ctx.config), ctx.run_date);
  if (loaded.rows > 0)
    util::log_info("2) 공공데이터 적재 {}건 → 확보 {}, 일부 {}, 사람확인 {}", loaded.rows, loaded.found,
                   loaded.partial, loaded.review);
  // Runs even when the import loaded no rows; only the log line above depends on the count.
  pipeline::apply_public_to_new(ctx.ledger, schedule(ctx.config), ctx.run_date);
}

FeedbackStageResult feedback_stage(StageContext& ctx) {
  namespace fb = calls::feedback;
  if (!fb::pending(ctx.ledger).empty()) {
    // The null test must come first, since a run may have no engine. In all other cases than a
    // checked judging server, flush gets a null pointer and is still called.
    judging::Engine* through =
        (ctx.engine && ctx.engine->kind() == judging::EngineKind::server && ctx.engine_ok) ? ctx.engine
                                                                                           : nullptr;
    const fb::FlushCounts counts = fb::flush(ctx.ledger, flush_options(ctx.config), through);
    if (counts.sent > 0 || counts.failed > 0) {
      std::string line = fmt::format("오판 신고 {}건 보냄", counts.sent);
      if (counts.failed > 0) line += fmt::format(" (못 보낸 {}건은 다음에)", counts.failed);
      util::log_info("{}", line);
    }
  }
  // Read after the flush so that the summary reflects what was just sent, and also when nothing
  // was waiting.
  return FeedbackStageResult{fb::summary(ctx.ledger)};
}

VerifyStageResult verify_stage(StageContext& ctx) {
  // Declared outside the if so that a fetcher built here lives until verify_numbers has returned.
  // It is not stored in the context, so the run's own pointer stays null.
  std::unique_ptr<sources::Fetcher> own;
  sources::Fetcher* fetcher = ctx.fetcher;
  if (!fetcher) {
    own = make_fetcher(ctx.config);
    fetcher = own.get();
  }
  const auto r = pipeline::verify_numbers(ctx.ledger, verify_options(ctx.config), *fetcher, ctx.run_date);
  if (r.checked > 0)
    util::log_info(
        "5) 010·050 다시 확인 {}개 → 그대로 {}, 처음 안 보임 {}(다음에 한 번 더), 지움 {}, 확인 못 함 {}",
        r.checked, r.kept, r.missing, r.removed, r.pending);
  return VerifyStageResult{r.checked, r.removed};
}

void closure_stage(StageContext& ctx) {
  if (ctx.config.nts_service_key.empty()) return;
  const auto r = pipeline::check_closed(ctx.ledger, closure_options(ctx.config), ctx.run_date);
  std::string line = fmt::format("6) 국세청 상태조회 {}곳 → 폐업 {}곳", r.checked, r.closed);
  // An error reported in the result is added to the log line and does not stop the run.
  if (!r.error.empty()) line += fmt::format(" (오류: {})", r.error);
  util::log_info("{}", line);
}

std::vector<std::string> notify_stage(StageContext& ctx, const NotifyRequest& request,
                                      const NotifyChannels& channels) {
  const store::Config& cfg = ctx.config;
  std::vector<std::string> sent;
  if (request.no_notify) return sent;
  // Only telephone finds count as new: with found 0 and partial 3, NOTIFY_ONLY_NEW still
  // suppresses every channel.
  if (request.found == 0 && cfg.notify_only_new) {
    util::log_info("새로 찾은 업체가 없어 알림을 보내지 않았습니다.");
    return sent;
  }

  // The channels are tried one after another, and one that returns false is merely left out of the
  // list, so the next is still attempted.
  if (ops::send_telegram(cfg.telegram_bot_token, cfg.telegram_chat_id, request.text, request.workbook,
                         cfg.telegram_base_url))
    sent.emplace_back("텔레그램");

  ops::MailServer server;
  server.host = cfg.smtp_host;
  server.port = cfg.smtp_port;
  server.user = cfg.smtp_user;
  server.password = cfg.smtp_password;
  server.ca_file = channels.mail_ca_file;
  if (ops::send_email(server, cfg.mail_to,
                      fmt::format("[연락처 조회] {} 새로 확보 {}곳", ctx.run_date, request.found),
                      request.text, request.workbook))
    sent.emplace_back("메일");

  // Mail through the judging server needs at least one find, even when NOTIFY_ONLY_NEW is off.
  if (!cfg.notify_emails.empty() && cfg.judge_mode == store::JudgingPlace::server && request.found > 0) {
    try {
      // An engine of its own: the run's engine may have stopped itself for the day.
      auto remote = std::make_unique<judging::RemoteEngine>(engine_settings(cfg).server);
      const auto answers = remote->notify(request.found, request.partial, cfg.notify_emails, ctx.run_date);
      // In the order of the settings; addresses the server named besides them come after.
      std::vector<std::string> order;
      for (const auto& a : cfg.notify_emails)
        if (answers.count(a)) order.push_back(a);
      for (const auto& [address, answer] : answers)
        if (std::find(order.begin(), order.end(), address) == order.end()) order.push_back(address);
      std::vector<std::string> mailed;
      for (const auto& address : order) {
        const auto& answer = answers.at(address);
        if (answer.ok)
          mailed.push_back(address);
        else
          util::log_warning("알림 메일 {}을 보내지 못함: {}", address, answer.message);
      }
      // All addresses reached share one entry, such as "메일(a, b)", which keeps it distinct from
      // the plain "메일" of the SMTP channel.
      if (!mailed.empty()) sent.push_back(fmt::format("메일({})", fmt::join(mailed, ", ")));
    } catch (const std::exception& e) {
      util::log_warning("알림 메일을 보내지 못함: {}", e.what());
    }
  }

  if (cfg.notify_toast &&
      ops::send_toast(fmt::format("Telvane - 새로 확보 {}곳", request.found),
                      fmt::format("정밀 조회 {}곳 · 사람 확인 {}곳\n결과 파일을 확인하세요", request.detail,
                                  request.review),
                      channels.desktop))
    sent.emplace_back("윈도우 알림");
  return sent;
}

SideStages default_side_stages() {
  SideStages stages;
  stages.public_data = public_stage;
  stages.verify = verify_stage;
  stages.closure = closure_stage;
  // The lambda is needed because a default argument is not part of a function's type: notify_stage
  // takes three parameters, while the callable passes two.
  stages.notify = [](StageContext& ctx, const NotifyRequest& request) { return notify_stage(ctx, request); };
  stages.feedback = feedback_stage;
  return stages;
}

}  // namespace telvane::app
