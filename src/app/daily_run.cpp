/*
 * Carries out one daily run in a fixed order: import lists, repair the ledger, light check, detail
 * check, side stages, workbook, notification, run record. The ledger connection links the steps:
 * the light check and the repairs queue companies, the detail check works through the queue, and
 * the rows are then read back from the findings. RunOutcome gathers the figures that the summary,
 * notification and run record share. Settings that are missing or a workbook that cannot be
 * written end the run with OrderlyStop.
 */
#include "app/daily_run.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/stage_options.h"
#include "judging/engine.h"
#include "pipeline/apply.h"
#include "pipeline/detail_check.h"
#include "pipeline/import.h"
#include "pipeline/light_check.h"
#include "pipeline/result_rows.h"
#include "sheets/output_file.h"
#include "sheets/result_writer.h"
#include "sources/fetcher.h"
#include "sources/google.h"
#include "sources/naver.h"
#include "store/companies.h"
#include "store/db.h"
#include "store/findings.h"
#include "store/paths.h"
#include "store/runs.h"
#include "util/dates.h"
#include "util/errors.h"
#include "util/log.h"

namespace telvane::app {
namespace {

using sheets::SummaryPair;

// Looked up against reasons already stored in the ledger, so changing this text would leave older
// findings unmatched.
constexpr std::string_view kAiErrorPrefix = "AI 응답 해석 실패";
// Does not begin with kAiErrorPrefix, which lets the rewritten findings drop out of the next
// lookup.
constexpr std::string_view kAiErrorDone = "[이전 버전 AI 오류] 재조회 예약";
constexpr std::string_view kAiErrorReason = "재조회(AI 오류)";
constexpr std::string_view kLocalCheckMessage = "이 PC에서 판단";
constexpr std::string_view kModeServer = "판단 서버";
constexpr std::string_view kModeLocal = "이 PC";
constexpr std::string_view kDailyCapWarning =
    "오늘 처리량을 다 써서 남은 명단은 내일 이어서 자동으로 조회합니다 (남은 업체는 '정밀 조회 대기'로 둠)";
constexpr std::string_view kDailyCapLine =
    "오늘 처리량을 다 써서 남은 명단은 내일 이어서 자동으로 조회합니다";
constexpr std::string_view kUnused = "미사용";
constexpr std::string_view kFindsKept =
    "오늘 찾은 결과는 장부에 남아 있어 다음 실행의 결과 파일에 함께 나옵니다.";

// Step 6: companies whose earlier check ended on an unreadable AI answer go back to the queue,
// once: the findings that caused it are rewritten so they do not requeue again.
int requeue_ai_errors(SQLite::Database& con) {
  return store::requeue_by_finding_reason(con, kAiErrorPrefix, kAiErrorReason, kAiErrorDone);
}

// The cutoff is the run date minus search_min_days: 2026-10-15 with 30 days gives 2026-09-15. The
// cap comes from cfg, so a limit given for this run must be applied before this is called.
std::vector<store::Company> due_companies(SQLite::Database& con, const store::Config& cfg,
                                          std::string_view run_date) {
  return store::due_for_light(con, run_date, util::add_days(run_date, -cfg.search_min_days),
                              cfg.daily_light_limit);
}

// The detail check's counts as the run reads them.
struct DetailTally {
  // The zeros matter: when the engine fails its check, the detail check is skipped and this
  // untouched tally is what gets reported.
  int checked = 0, found = 0, partial = 0, review = 0, closed = 0, skipped = 0, errors = 0;
  std::vector<pipeline::DoneCheck> done;
};

// Takes the counts by value so that the list of finished checks can be moved out instead of
// copied.
DetailTally tally(pipeline::DetailCounts c) {
  DetailTally t;
  t.checked = c.checked;
  t.found = c.found;
  t.partial = c.partial;
  t.review = c.review;
  t.closed = c.closed;
  t.skipped = c.ai_skipped;
  t.errors = c.errors;
  t.done = std::move(c.done);
  return t;
}

// Keeps the digits of the time part: "2026-10-15 09:30:05" gives "093005". The date and its
// separator fill the first 11 characters; a text no longer than that is scanned whole.
std::string time_digits(std::string_view now) {
  std::string out;
  const std::string_view time = now.size() > 11 ? now.substr(11) : now;
  for (char ch : time)
    if (ch >= '0' && ch <= '9') out += ch;
  return out;
}

}  // namespace

namespace detail {

std::filesystem::path workbook_path(const std::filesystem::path& output_dir, std::string_view run_date,
                                    std::string_view now) {
  auto path = output_dir / store::u8path(fmt::format("{}_연락처조회결과.xlsx", run_date));
  // A later run on the same day must not overwrite the earlier workbook, so
  // 2026-10-15_연락처조회결과.xlsx is followed by, for example, 2026-10-15_093005_연락처조회결과.xlsx.
  if (std::filesystem::exists(path))
    path = output_dir / store::u8path(fmt::format("{}_{}_연락처조회결과.xlsx", run_date, time_digits(now)));
  return path;
}

}  // namespace detail

// config is taken by value, so the limits set below change this run's copy and not the caller's
// settings.
RunOutcome daily_run(store::Config config, std::string_view run_date, const RunLimits& limits,
                     const SideStages& stages, util::Clock& clock) {
  // 1. Nothing is written while a required setting is missing.
  if (const auto missing = config.missing_required(); !missing.empty())
    throw util::OrderlyStop(fmt::format("설정이 비어 있습니다: {}", fmt::join(missing, " / ")));

  // 2. Limits of this run.
  if (limits.light) config.daily_light_limit = *limits.light;
  if (limits.detail) config.max_detail_per_run = *limits.detail;
  // A reference, not a copy: when step 10 raises config.max_detail_per_run, the detail check sees
  // the new value through cfg.
  const store::Config& cfg = config;

  // 3. The run record and the findings boundary.
  RunOutcome outcome;
  auto con = store::connect(cfg.db_path);
  const std::string started = util::now_str();
  // Has to be read before any step of this run can add findings; otherwise those findings would
  // fall below the boundary and be missing from the day's rows.
  const std::int64_t boundary = pipeline::max_finding_id(con);
  outcome.run_id = store::start_run(con, run_date, started, boundary);
  util::log_info("===== 작업 시작 {} =====", started);
  // A predecessor that never finished its workbook hands its findings to this one.
  const store::ReportWindow window = store::report_window(con, outcome.run_id);
  if (window.carried > 0)
    util::log_info(
        "지난 실행 {}번이 결과 파일을 만들지 못하고 끝나, 그 실행의 찾은 결과도 이번 결과 파일에 넣습니다 "
        "({}부터).",
        window.carried, window.from_date);

  // 4. New lists.
  const auto imported = pipeline::import_lists(con, cfg.input_dir, run_date);
  for (const auto& warning : imported.warnings) util::log_warning("{}", warning);
  outcome.imported = imported.new_count;
  util::log_info("1) 리스트 등록: 신규 {}곳, 기존 {}곳", imported.new_count, imported.updated);

  // The engine and the fetcher do not exist yet, so the public-data stage must not count on them;
  // they are filled in after the detail check.
  StageContext stage{cfg, con, std::string(run_date)};

  // 5. Side stage A: public data.
  if (stages.public_data) stages.public_data(stage);

  // 6-8. Repairs of known ledger problems.
  if (const int n = requeue_ai_errors(con); n > 0)
    util::log_info("이전 AI 오류로 판단하지 못한 {}곳을 다시 정밀 조회 대기로 돌렸습니다.", n);
  if (const int n = pipeline::fix_dummy_phones(con); n > 0)
    util::log_info("'02-000-0000' 같은 자리채움 번호로 저장된 {}곳을 지우고 다시 조회합니다.", n);
  // With homepage review switched off, reviews of that kind still in the ledger are taken back
  // too, so the setting also reaches earlier results.
  if (!cfg.review_homepage) {
    if (const int n = pipeline::demote_reviews(con, true, true); n > 0)
      util::log_info("설정에서 끈 종류의 사람확인 {}곳을 '미확보'로 돌렸습니다 (다음 주기에 다시 찾음).", n);
  }

  // 9. The engine and its check.
  std::unique_ptr<judging::Engine> engine = make_engine(cfg, clock);
  const bool server = engine->kind() == judging::EngineKind::server;
  bool engine_ok = true;
  std::string check_message(kLocalCheckMessage);
  // An engine that returns no check result counts as usable and keeps the local message.
  if (auto check = engine->check()) {
    engine_ok = check->ok;
    check_message = check->message;
  }
  util::log_info("판단 방식: {} - {}", server ? kModeServer : kModeLocal, check_message);
  // The engine object stays in use after this, because the side stages and the summary still read
  // from it.
  if (!engine_ok) engine->disable(check_message);

  // 10. The judging server takes a larger share unless the run was given one.
  if (engine_ok && server && !limits.detail) config.max_detail_per_run = SERVER_RUN_MAX;
  // Recorded after the adjustment above: a server engine with no limit given records
  // SERVER_RUN_MAX, while a run given 40 records 40.
  outcome.detail_limit = cfg.max_detail_per_run;

  // 11. Naver, with the result cache the light check fills and the detail check reads.
  auto naver = make_naver(cfg, clock);
  pipeline::SearchCache cache;

  // 12. Light check of the due companies.
  {
    const auto due = due_companies(con, cfg, run_date);
    pipeline::LightCounts light;
    // With nobody due the counts keep their defaults and Naver is not asked by this step.
    if (!due.empty())
      light = pipeline::light_check(con, light_options(cfg), *naver, due, run_date, cache, engine.get());
    outcome.light_checked = light.checked;
    outcome.flagged = light.flagged;
    outcome.light_errors = light.errors;
    util::log_info("3) 가벼운 확인 {}곳 → 변화 감지 {}곳 (오류 {})", light.checked, light.flagged,
                   light.errors);
  }

  // 13. Detail check of the queue.
  auto fetcher = make_fetcher(cfg, clock);
  auto google = make_google(cfg, clock);
  DetailTally detail;
  // Must follow the light check, which fills the cache and flags the companies that changed.
  if (engine_ok) {
    detail = tally(pipeline::detail_check(con, detail_options(cfg), *naver, *fetcher, *engine, run_date,
                                          cache, google.get()));
  } else {
    util::log_warning("정밀 조회를 건너뜀 (대상 업체는 정밀 조회 대기로 남아 다음 실행에서 처리): {}",
                      check_message);
  }
  outcome.detail_checked = detail.checked;
  outcome.detail_errors = detail.errors;
  util::log_info("4) 정밀 조회 {}곳 → 확보 {}, 일부 {}, 사람확인 {}, 폐업 {}, AI 생략 {} (오류 {})",
                 detail.checked, detail.found, detail.partial, detail.review, detail.closed, detail.skipped,
                 detail.errors);

  // Plain pointers to objects this function owns; a stage must not keep them after the run
  // returns.
  stage.engine = engine.get();
  stage.engine_ok = engine_ok;
  stage.fetcher = fetcher.get();

  // 14-16. Side stages B, C and D.
  FeedbackStageResult reports;
  // A stage that is not set leaves its default result, which the summary then shows as nothing
  // reported or nothing to verify.
  if (stages.feedback) reports = stages.feedback(stage);
  VerifyStageResult verified;
  if (stages.verify) verified = stages.verify(stage);
  if (stages.closure) stages.closure(stage);

  // 17. The day's rows, from the findings after the boundary.
  auto [found_rows, review_rows] = pipeline::daily_rows(con, run_date, window.since_id, window.from_date);
  const auto corp_rows = pipeline::corp_check_rows(con, run_date);
  const auto closed_rows = pipeline::closed_rows(con, run_date, window.since_id, window.from_date);
  std::vector<sheets::ClosedRow> closed_sheet;
  // The setting hides the sheet only; closures are still counted in the outcome, the summary and
  // the notification.
  if (cfg.closed_sheet) closed_sheet = closed_rows;
  int phone_finds = 0;
  for (const auto& r : found_rows)
    if (r.status == store::FOUND) ++phone_finds;
  // Rows whose status is not FOUND count as homepage finds: 10 rows with 7 FOUND give 7 and 3.
  const int homepage_finds = static_cast<int>(found_rows.size()) - phone_finds;
  // Comes after the counting on purpose: hidden partial rows leave the sheet, but their number
  // still appears in the totals.
  if (!cfg.show_partial)
    std::erase_if(found_rows, [](const sheets::FoundRow& r) { return r.status != store::FOUND; });
  outcome.found = phone_finds;
  outcome.partial = homepage_finds;
  outcome.review = static_cast<int>(review_rows.size());
  outcome.corp = static_cast<int>(corp_rows.size());
  outcome.closed = static_cast<int>(closed_rows.size());
  const int errors = outcome.light_errors + outcome.detail_errors;

  // 18. Summary pairs.
  using LL = long long;
  // The end time here is the moment the summary is built, before the workbook is written; the run
  // record takes its own later time.
  std::vector<SummaryPair> summary = {
      {"실행일", std::string(run_date)},
      {"시작", started},
      {"종료", util::now_str()},
      {"신규 등록", LL{outcome.imported}},
      {"가벼운 확인", LL{outcome.light_checked}},
      {"변화 감지", LL{outcome.flagged}},
      {"정밀 조회", LL{outcome.detail_checked}},
      {"새로 확보(전화)", LL{phone_finds}},
      {"일부 확보(홈페이지)", LL{homepage_finds}},
      {"사람 확인 필요", LL{outcome.review}},
      {"법인 확인 필요(조회 안 함)", LL{outcome.corp}},
      {"폐업으로 제외", LL{outcome.closed}},
  };
  // With 12 checked and 3 removed this reads "12개 → 지움 3개"; with none checked it says there was
  // nothing to do.
  summary.push_back(
      {"010·050 다시 확인", verified.checked > 0
                                ? fmt::format("{}개 → 지움 {}개", verified.checked, verified.removed)
                                : std::string("대상 없음")});
  summary.push_back({"오판 신고", reports.summary.empty() ? std::string("없음") : reports.summary});
  summary.push_back({"네이버 호출 수", LL{naver->calls()}});
  // google is null when that search is not in use, so its counters may be read only inside this
  // branch.
  if (google) {
    summary.push_back({"구글 검색 수(크레딧)", LL{google->calls()}});
    std::string links =
        fmt::format("{}건 → 실제 주소 확인 {}건", google->goto_seen(), google->goto_resolved());
    if (!cfg.google_resolve) links += " (GOOGLE_RESOLVE 꺼짐: 요약만 사용)";
    summary.push_back({"구글 중간 링크(goto)", links});
  } else {
    summary.push_back({"구글 검색 수(크레딧)", std::string(kUnused)});
    summary.push_back({"구글 중간 링크(goto)", std::string(kUnused)});
  }
  if (cfg.ai_skip_no_phone)
    summary.push_back({"AI 판단 생략 (번호 없음)", LL{detail.skipped}});
  else
    summary.push_back({"AI 판단 생략 (번호 없음)", std::string("꺼짐")});
  // The server decides about trimming itself, so the local setting is shown only for the local
  // engine.
  summary.push_back({"근거 줄이기 (AI_TRIM)",
                     std::string(server ? "판단 서버에서 정함" : (cfg.ai_trim ? "켜짐" : "꺼짐"))});
  summary.push_back({"판단 방식", std::string(server ? kModeServer : kModeLocal)});
  // An engine that names no rule version is reported with the one built into this program.
  const std::string rule_version = engine->rule_version();
  summary.push_back(
      {"판단 규칙 버전", rule_version.empty() ? std::string(judging::RULE_VERSION) : rule_version});
  summary.push_back({"Claude 입력 토큰", LL{engine->input_tokens()}});
  summary.push_back({"Claude 출력 토큰", LL{engine->output_tokens()}});
  summary.push_back({"오류", LL{errors}});
  // Read after all the checks and side stages, so the ledger totals include what this run changed.
  for (const auto& [label, value] : store::stats(con, run_date)) summary.push_back({label, LL{value}});

  // 19. The judging server's daily volume is used up: the rest waits in the queue.
  const bool capped = server && engine->daily_cap();
  if (capped) {
    util::log_warning("{}", kDailyCapWarning);
    summary.push_back({"오늘 처리량", std::string("다 씀 → 남은 명단은 내일 이어서 자동으로 조회")});
  }

  // 20. This run's detail checks.
  const auto check_rows = pipeline::check_list_rows(con, detail.done);
  // Counts the rows actually listed rather than detail.checked, so the note agrees with the sheet.
  const std::string check_note = fmt::format("이번 정밀 조회 {}곳", check_rows.size());

  // 21. The result workbook, when there is anything to show.
  if (!found_rows.empty() || !review_rows.empty() || !closed_sheet.empty() || !corp_rows.empty() ||
      !check_rows.empty()) {
    const auto path = detail::workbook_path(cfg.output_dir, run_date, util::now_str());
    sheets::DailyWorkbook day;
    // The rows are moved out and must not be read again below; the figures needed later were saved
    // before this.
    day.found = std::move(found_rows);
    day.review = std::move(review_rows);
    day.summary = std::move(summary);
    day.closed = std::move(closed_sheet);
    day.corp = corp_rows;
    day.checks = check_rows;
    day.check_note = check_note;
    day.show_ceo = cfg.show_ceo;
    day.with_calls = cfg.show_call_helper;
    // A failure here also skips the notification and finish_run, since the exception leaves the
    // function.
    try {
      sheets::write_daily_result(path, day);
    } catch (const sheets::OutputError& e) {
      // The run stays unreported: the next run's workbook carries these finds.
      throw util::OrderlyStop(fmt::format("{} {}", e.what(), kFindsKept));
    }
    // Only after the write has succeeded: marking earlier would lose these finds for the next
    // workbook if the write failed.
    store::mark_reported(con, outcome.run_id);
    outcome.workbook = path;
    util::log_info("7) 결과 저장: {}", store::path_text(path));
  } else {
    // A run with nothing to show is marked too, or the next run would take it for one that failed
    // to write its workbook.
    store::mark_reported(con, outcome.run_id);
    util::log_info("7) 오늘 새로 찾은 업체가 없어 결과 파일을 만들지 않았습니다.");
  }

  // 22. The notification text.
  std::vector<std::string> lines = {
      fmt::format("[연락처 조회] {} 완료", run_date),
      fmt::format("가벼운 확인 {}곳 · 정밀 조회 {}곳", outcome.light_checked, outcome.detail_checked),
      fmt::format("새로 확보 {}곳 · 일부 확보 {}곳 · 사람 확인 {}곳 · 폐업 제외 {}곳", phone_finds,
                  homepage_finds, outcome.review, outcome.closed),
      fmt::format("신규 등록 {}곳 · 오류 {}건", outcome.imported, errors),
  };
  if (verified.removed > 0) lines.push_back(fmt::format("사라진 010·050 {}개 지움", verified.removed));
  if (capped) lines.emplace_back(kDailyCapLine);
  // Built even if no notify stage is set, because the caller may print it.
  outcome.notification = fmt::format("{}", fmt::join(lines, "\n"));

  // 23. Side stage E: notifications.
  if (stages.notify) {
    NotifyRequest request;
    request.text = outcome.notification;
    request.found = phone_finds;
    request.partial = homepage_finds;
    request.detail = outcome.detail_checked;
    request.review = outcome.review;
    request.no_notify = limits.no_notify;
    // Keeps its initial value when no workbook was written, so the stage has to allow for a run
    // without a file.
    request.workbook = outcome.workbook;
    outcome.notified = stages.notify(stage, request);
  }

  // 24. The run record.
  {
    // Filled last so that it covers the side stages and the delivery; the engine and Naver
    // counters are final by now.
    store::RunFigures figures;
    figures.finished_at = util::now_str();
    figures.imported = outcome.imported;
    figures.light_checked = outcome.light_checked;
    figures.detail_checked = outcome.detail_checked;
    figures.found = phone_finds;
    figures.partial = homepage_finds;
    figures.review = outcome.review;
    figures.naver_calls = naver->calls();
    figures.input_tokens = static_cast<std::int64_t>(engine->input_tokens());
    figures.output_tokens = static_cast<std::int64_t>(engine->output_tokens());
    figures.errors = errors;
    figures.closed = outcome.closed;
    figures.verified = verified.checked;
    figures.num_removed = verified.removed;
    // Two delivered channels, A and B, are stored as "A, B"; with none the text is empty.
    figures.notified = fmt::format("{}", fmt::join(outcome.notified, ", "));
    figures.note = std::string(limits.no_notify ? "화면" : "자동");
    store::finish_run(con, outcome.run_id, figures);
  }

  // 25.
  util::log_info("===== 작업 종료 =====");
  return outcome;
}

}  // namespace telvane::app
