// `compare`: proves that the judging server decides as this PC does, on the same evidence. The
// ledger is only read; the differences go into a workbook in the output folder.
#include <chrono>
#include <ctime>
#include <ostream>

#include <fmt/format.h>

#include "analysis/normalize.h"
#include "app/commands.h"
#include "app/engine_compare.h"
#include "app/stage_options.h"
#include "judging/make_engine.h"
#include "judging/remote_engine.h"
#include "sheets/compare_writer.h"
#include "store/companies.h"
#include "store/comparison.h"
#include "store/db.h"
#include "store/paths.h"
#include "util/clock.h"
#include "util/dates.h"
#include "util/errors.h"

namespace telvane::app {
namespace {

// The result has to fit in 31 characters plus the closing null. "%Y-%m-%d_%H%M%S" needs 17; with a
// longer result strftime returns 0 and the buffer cannot be used.
std::string local_time(const char* format) {
  const std::time_t t = std::chrono::system_clock::to_time_t(util::clock().wall_now());
  std::tm tm = util::local_time(t);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// Given names win over status and limit, which are then ignored. One name may bring in several
// companies, and a name given twice brings its companies in twice.
std::vector<store::Company> chosen(SQLite::Database& con, const CompareArgs& args) {
  if (!args.names.empty()) {
    std::vector<store::Company> out;
    for (const auto& name : args.names)
      for (auto& c : store::companies_named(con, analysis::norm_name(name))) out.push_back(std::move(c));
    return out;
  }
  return store::recently_detailed(con, args.status, args.limit);
}

}  // namespace

int cmd_compare(CommandContext& ctx) {
  const auto& cfg = ctx.config;
  const auto& args = ctx.args.compare;
  const bool with_ai = !args.rules_only;
  auto& out = ctx.output();
  // The local key is required even with --rules-only, since this test does not look at with_ai.
  if (cfg.anthropic_api_key.empty())
    throw util::OrderlyStop("비교하려면 이 PC 판단용 ANTHROPIC_API_KEY도 .env에 있어야 합니다.");
  if (cfg.judge_client_token.empty() || cfg.judge_server_url.empty())
    throw util::OrderlyStop(
        "비교하려면 판단 서버 접속 토큰(JUDGE_CLIENT_TOKEN)과 주소(JUDGE_SERVER_URL)가 .env에 있어야 "
        "합니다.");

  judging::EngineSettings settings = engine_settings(cfg);
  // Both engines come from the same settings with only the place changed, so the comparison is
  // about where the judging runs.
  settings.place = store::JudgingPlace::server;
  auto server = judging::make_engine(settings);
  const auto health = server->check();
  if (health) out << health->message << '\n';
  out.flush();
  // Stops before the ledger is opened or a search is made. A missing health answer ends with
  // status 1 and no message; a bad one has its message printed first.
  if (!health || !health->ok) return 1;

  settings.place = store::JudgingPlace::local;
  auto local = judging::make_engine(settings);

  auto ledger = store::connect(cfg.db_path);
  const auto companies = chosen(ledger, args);
  auto naver = make_naver(cfg);
  // May be null, which means that only Naver is searched; it is passed on as a plain pointer for
  // that reason.
  auto google = make_google(cfg);
  const std::size_t n = companies.size();
  out << fmt::format("{}곳 비교 시작 (네이버{} 검색 {}곳, AI 판단 {}회씩)\n", n, google ? "·구글" : "", n,
                     with_ai ? 2 : 1);
  out.flush();

  auto fetcher = make_fetcher(cfg);
  const auto rows = compare_engines(ledger, evidence_options(cfg), judging_switches(cfg),
                                    {*naver, *fetcher, google.get(), *local, *server}, companies, with_ai);

  // Columns 6 and 8 of a row hold the rule and AI comparison, so these indexes must follow the
  // column order of compare_engines. Rows with an empty column 8 are left out of n3: with 30 rows,
  // 28 of them filled and 27 equal, the AI line reads 27/28.
  std::size_t same2 = 0, same3 = 0, n3 = 0;
  for (const auto& row : rows) {
    if (row[6] == "같음") ++same2;
    if (!row[8].empty()) ++n3;
    if (row[8] == "같음") ++same3;
  }
  // The time down to the second gives later runs on the same day a file of their own.
  const auto path = cfg.output_dir / store::u8path(local_time("%Y-%m-%d_%H%M%S") + "_판단비교.xlsx");
  sheets::write_comparison(path, rows,
                           {{"비교 업체", std::to_string(rows.size())},
                            {"② 규칙 판정 같음", fmt::format("{}/{}", same2, rows.size())},
                            {"③ 서버 AI 판단 같음", with_ai ? fmt::format("{}/{}", same3, n3) : "생략"},
                            {"규칙 버전", server->rule_version()}});

  out << fmt::format("② 규칙 판정 같음 {}/{}", same2, rows.size());
  if (with_ai) out << fmt::format(", ③ 서버 AI 판단 같음 {}/{}", same3, n3);
  out << '\n';
  // With no companies both sides are 0 and the note stays away. Differences do not change the exit
  // status, which is 0 once the workbook is written.
  if (same2 != rows.size())
    out << "  ※ ②가 다르면 규칙 분리에 문제가 있는 것입니다. 이 파일을 보내 주세요.\n";
  out << "비교 결과: " << store::path_text(path) << '\n';
  out.flush();
  return 0;
}

}  // namespace telvane::app
