/*
 * Turns the command-line words into a CommandLine, or prints help, an error or the manual source
 * when there is nothing to run. describe_commands ties each option to a field of cmd or Presence,
 * so the parse itself writes the values. parse_command_line then copies over those Presence
 * numbers that were really given. man_page builds the same table without parsing and hands it to
 * render_man_page. When a status is returned, cmd may be partly filled and should not be used.
 */
#include "app/cli_parser.h"

#include <iostream>

#include <CLI/CLI.hpp>

#include "app/man_page.h"

namespace telvane::app {
namespace {

// "--names" given with no values leaves one empty text behind.
void drop_empty(std::vector<std::string>& v) {
  std::erase_if(v, [](const std::string& s) { return s.empty(); });
}

// Values whose presence matters: kept apart, copied into the command line after the parse.
struct Presence {
  // A plain int cannot tell "--light 0" from no --light at all; the option pointers below can,
  // through count().
  int run_light = 0, run_detail = 0;
  int verify_limit = 0, requeue_min_days = 0;
  // The options belong to the CLI::App that describe_commands filled, so these pointers are valid
  // only while that app lives.
  CLI::Option* run_light_opt = nullptr;
  CLI::Option* run_detail_opt = nullptr;
  CLI::Option* verify_limit_opt = nullptr;
  CLI::Option* requeue_min_opt = nullptr;
};

// The command table: every command, its arguments and help texts. The parser and the manual
// page are both made from it.
void describe_commands(CLI::App& app, CommandLine& cmd, Presence& x) {
  // Exactly one command per call; parse_command_line relies on this when it takes the front
  // subcommand. The options hold references into cmd and x, so both must still exist when app
  // parses or is rendered.
  app.require_subcommand(1);
  // An option the command does not know is not passed up to the parent; it ends as a parse error.
  app.fallthrough(false);

  app.add_subcommand("check", "");

  auto* run = app.add_subcommand("run", "");
  x.run_light_opt = run->add_option("--light", x.run_light, "오늘 가벼운 확인 최대 업체 수 (기본: .env 값)");
  x.run_detail_opt = run->add_option("--detail", x.run_detail, "오늘 정밀 조회 최대 업체 수 (기본: .env 값)");
  run->add_flag("--no-notify", cmd.run.no_notify, "알림 보내지 않기");

  app.add_subcommand("import", "");
  app.add_subcommand("public", "");

  auto* exp = app.add_subcommand("export", "");
  // export is a reserved word in C++, so the field cannot carry the command's plain name.
  exp->add_option("--out", cmd.export_.out);
  exp->add_flag("--crm", cmd.export_.crm, "CRM 가져오기용 CSV (연락 거부 제외)");
  exp->add_flag("--calls", cmd.export_.calls, "통화 기록 전체 CSV");

  auto* apply = app.add_subcommand("apply-review", "");
  apply->add_option("file", cmd.apply_review.file)->required();

  app.add_subcommand("stats", "");

  auto* update = app.add_subcommand("update", "새 버전 확인 (설치형은 --install 로 바로 설치)");
  update->add_flag("--install", cmd.update.install);

  app.add_subcommand("version", "프로그램 버전");
  app.add_subcommand("report", "문제 보고 파일 만들기 (바탕화면에 zip, 키 값·장부 제외)");

  auto* feedback = app.add_subcommand(
      "feedback", "오판 신고 보내기·보기 (번호·상호 없이 규칙 버전·오판 유형·출처 유형·신뢰도만)");
  feedback->add_flag("--send", cmd.feedback.send, "보내지 못한 신고를 지금 보냄");

  auto* verify = app.add_subcommand("verify", "010·050 번호가 번호가 나온 곳에 아직 있는지 지금 다시 확인");
  x.verify_limit_opt = verify->add_option("--limit", x.verify_limit);

  auto* redo = app.add_subcommand("redo", "그날 판정을 취소하고 다시 정밀 조회 대기로");
  // Taken as plain text: neither this date nor the date options further down have their form
  // checked here.
  redo->add_option("date", cmd.redo.date, "예: 2026-10-15")->required();

  auto* requeue =
      app.add_subcommand("requeue", "미확보 업체를 정밀 조회 대기로 다시 올림 (예: 구글 검색을 붙인 뒤)");
  requeue->add_option("limit", cmd.requeue.limit, "올릴 업체 수")->required();
  // A word outside the set ends the parse with status 2. Without --order the field keeps the value
  // it had before the parse.
  requeue
      ->add_option("--order", cmd.requeue.order,
                   "auto: 조회한 지 오래된 순(기본) / old: 검색시작날짜 오래된 순 / new: 최근 순")
      ->check(CLI::IsMember({"auto", "old", "new"}));
  requeue->add_option("--from", cmd.requeue.date_from, "검색시작날짜 시작 (예: 2024-10-01)");
  requeue->add_option("--to", cmd.requeue.date_to, "검색시작날짜 끝 (예: 2025-06-30)");
  requeue->add_option("--list", cmd.requeue.list_name, "리스트 파일 이름 일부 (예: 20261015_2)");
  x.requeue_min_opt =
      requeue->add_option("--min-days", x.requeue_min_days,
                          "마지막 검색(네이버·구글) 후 지나야 하는 일수 (기본: .env의 SEARCH_MIN_DAYS, 30)");

  auto* recheck = app.add_subcommand("recheck", "지정한 업체를 다시 정밀 조회 대기로 (30일 규칙 무시)");
  recheck->add_option("names", cmd.recheck.names, "상호 (여러 개 가능)");
  recheck->add_option("--masked", cmd.recheck.masked,
                      "대표자가 가려진 채 '미확인'으로 끝난 업체를 이 수만큼 다시 조회 (예: --masked 500)");
  recheck->add_option("--since", cmd.recheck.since, "--masked와 함께: 이 날짜 이후 판정만 (예: 2026-10-27)");

  auto* scan = app.add_subcommand("source-scan",
                                  "(플랫폼 준비) 이미 저장된 번호의 출처 유형 채우기 - 검색·AI 비용 없음");
  scan->add_option("limit", cmd.source_scan.limit, "이번에 확인할 업체 수 (기본: 전부)");
  scan->add_flag("--no-fetch", cmd.source_scan.no_fetch, "페이지를 다시 읽지 않고 남은 기록으로만 짐작");

  auto* compare = app.add_subcommand(
      "compare", "(1단계 확인) 이 PC 판단과 판단 서버 판단이 같은지 비교 - 장부는 바꾸지 않음");
  compare->add_option("limit", cmd.compare.limit, "비교할 업체 수 (기본 30, 최근 정밀 조회한 업체부터)");
  // Takes any number of values, including none, and so swallows the plain words after it: a limit
  // has to stand before --names, as in "compare 5 --names A".
  compare->add_option("--names", cmd.compare.names, "특정 상호만 비교")->expected(0, -1);
  compare->add_flag("--rules-only", cmd.compare.rules_only, "③ 서버 AI 판단은 생략 (AI 비용 절반)");
  compare->add_option("--status", cmd.compare.status, "이 상태의 업체만 (예: 확보완료, 사람확인필요)");

  auto* diagnose = app.add_subcommand("diagnose", "특정 업체의 조회 과정을 단계별로 보기");
  diagnose->add_option("names", cmd.diagnose.names)->required()->expected(1, -1);
  diagnose->add_flag("--ai", cmd.diagnose.ai, "AI 판단까지 실행 (소액 비용)");

  auto* schedule = app.add_subcommand("schedule", "매일 자동 조회 보기·등록·끄기 (예: --at 07:30, --off)");
  auto* schedule_at = schedule->add_option("--at", cmd.schedule.at, "이 시각에 매일 자동 조회 (HH:MM)");
  auto* schedule_weekdays = schedule->add_flag("--weekdays", cmd.schedule.weekdays, "평일에만");
  auto* schedule_off = schedule->add_flag("--off", cmd.schedule.off, "자동 조회 끄기");
  // --off and --at cannot be combined, and --weekdays is refused without --at. Together the two
  // rules also refuse "--weekdays --off". With no option at all the command still parses.
  schedule_off->excludes(schedule_at);
  schedule_weekdays->needs(schedule_at);
}

}  // namespace

std::optional<int> parse_command_line(const std::vector<std::string>& args, CommandLine& cmd,
                                      const std::string& program) {
  // Tested before the parser is built, because the switch is not in the command table and would be
  // rejected there. With other words beside it, it goes to the parser like any unknown option.
  if (args.size() == 1 && args.front() == MAN_PAGE_SWITCH) {
    std::cout << man_page(program);
    return 0;
  }
  CLI::App app{PROGRAM_DESCRIPTION, program};
  Presence x;
  describe_commands(app, cmd, x);

  // CLI11 reads a vector of arguments from its back, so the words have to be handed over in
  // reverse; in normal order the last word would be read first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    // Help is shown for the command already recognised, or for the program when there is none:
    // "run --help" prints the help of run. The help exceptions derive from ParseError, so they
    // have to be caught before it, or help would end with status 2.
    const CLI::App* shown = &app;
    for (const auto* sub : app.get_subcommands()) shown = sub;
    std::cout << shown->help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::ParseError& e) {
    const CLI::App* shown = &app;
    for (const auto* sub : app.get_subcommands()) shown = sub;
    std::cerr << shown->help() << program << ": error: " << e.what() << std::endl;
    return 2;
  }

  // front() is valid here because a parse without a command has already failed.
  cmd.command = app.get_subcommands().front()->get_name();
  // Copied only when the option was given, so "--light 0" arrives as 0 and a missing --light
  // leaves the field as it was.
  if (x.run_light_opt->count()) cmd.run.light = x.run_light;
  if (x.run_detail_opt->count()) cmd.run.detail = x.run_detail;
  if (x.verify_limit_opt->count()) cmd.verify.limit = x.verify_limit;
  if (x.requeue_min_opt->count()) cmd.requeue.min_days = x.requeue_min_days;
  // Without this, a bare "--names" would look like one company with an empty name, and cmd_compare
  // would search for it instead of taking the recent companies.
  drop_empty(cmd.compare.names);
  return std::nullopt;
}

std::string man_page(const std::string& program) {
  CLI::App app{PROGRAM_DESCRIPTION, program};
  // Gives the table something to bind to; no parse runs, so nothing is written into it.
  CommandLine unused;
  Presence x;
  describe_commands(app, unused, x);
  return render_man_page(app, program);
}

}  // namespace telvane::app
