/*
 * Gives the windows ready-made values and text, so that they only have to show them. It builds the
 * command line for the console program and turns progress lines back into numbers. The summaries
 * read the ledger only after ledger_present has found it, and errors while reading become fixed or
 * empty text. Reading a company list is different: its errors go up to the caller.
 */
#include "app/ui_logic.h"

#include <exception>
#include <system_error>

#include <fmt/format.h>
#include <re2/re2.h>

#include "analysis/corp.h"
#include "platform/command_runner.h"
#include "platform/process.h"
#include "platform/shell_open.h"
#include "sheets/list_reader.h"
#include "store/paths.h"
#include "store/window_summary.h"
#include "util/dates.h"

namespace telvane::app {
namespace fs = std::filesystem;
namespace {

#ifdef _WIN32
constexpr const char* kConsoleProgram = "telcon.exe";
#else
constexpr const char* kConsoleProgram = "telcon";
#endif
constexpr std::string_view kResultSuffix = "_연락처조회결과.xlsx";

bool ends_with(std::string_view text, std::string_view tail) {
  // The size test must come first: with a tail longer than the text the subtraction would wrap
  // around and substr would throw.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool ledger_present(const store::Config& config) {
  std::error_code ec;
  // With an error_code, is_regular_file answers false instead of throwing, so a location that
  // can't be examined looks like a missing ledger. A directory at that path counts as missing too.
  return !config.db_path.empty() && fs::is_regular_file(config.db_path, ec);
}

}  // namespace

std::string with_thousands(std::int64_t n) {
  const bool negative = n < 0;
  std::string digits = std::to_string(negative ? -n : n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, itself included, are a multiple of three:
    // for 12345 that is at i = 2, with 3 left. The sign is kept apart so that it isn't counted:
    // -123456 gives -123,456.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

std::vector<std::string> cli_cmd(const std::vector<std::string>& args, const fs::path& running_exe) {
  const fs::path console = running_exe.parent_path() / kConsoleProgram;
  std::error_code ec;
  std::vector<std::string> line;
  line.push_back(store::path_text(fs::exists(console, ec) ? console : running_exe));
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

std::vector<std::string> cli_cmd(const std::vector<std::string>& args) {
  return cli_cmd(args, platform::executable_path());
}

void open_path(const fs::path& path) {
#if defined(_WIN32)
  platform::shell_open(store::path_text(path));
#else
#if defined(__APPLE__)
  const char* opener = "open";
#else
  const char* opener = "xdg-open";
#endif
  platform::command_runner().start_detached({opener, store::path_text(path)});
#endif
}

std::optional<fs::path> latest_result(const fs::path& folder) {
  std::optional<fs::path> newest;
  fs::file_time_type newest_time{};
  std::error_code ec;
  // A missing or unreadable folder sets ec and the loop body never runs; an error while stepping
  // on ends the search but keeps the newest file found so far. entry_ec is separate so that one
  // unreadable file is skipped without ending the search.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec)) continue;
    if (!ends_with(store::path_text(it->path().filename()), kResultSuffix)) continue;
    const auto when = it->last_write_time(entry_ec);
    if (entry_ec) continue;
    // newest_time starts at the clock's epoch, which need not lie before real file times, so the
    // first match is accepted because newest is empty. With equal times the file met first stays.
    if (!newest || when > newest_time) {
      newest = it->path();
      newest_time = when;
    }
  }
  return newest;
}

std::optional<Progress> parse_progress(std::string_view line) {
  static const RE2 step_form("(정밀 조회|가벼운 확인) 진행: ([0-9]+)/([0-9]+)");
  static const RE2 target_form("정밀 조회 대상: ([0-9]+)곳");
  std::string step;
  std::int64_t current = 0;
  std::int64_t total = 0;
  const re2::StringPiece text(line.data(), line.size());
  // "정밀 조회 진행: 3/40" gives 3 of 40 here; "정밀 조회 대상: 40곳" falls through to the second form and
  // gives 0 of 40. A number too large for 64 bits makes the match fail.
  if (RE2::PartialMatch(text, step_form, &step, &current, &total)) return Progress{step, current, total};
  if (RE2::PartialMatch(text, target_form, &total)) return Progress{"정밀 조회", 0, total};
  return std::nullopt;
}

CorpConfirmCount list_needs_corp_confirm(const fs::path& path) {
  const auto list = sheets::read_company_list(path);
  CorpConfirmCount count;
  for (const auto& row : list.rows) {
    ++count.total;
    const auto kind =
        analysis::classify({row.bizno, row.corpno, row.corp_kind, row.name, row.corp_list}).first;
    if (kind == analysis::kKindUnknown) ++count.unknown;
  }
  return count;
}

bool needs_setup(const store::Config& config) {
  // The Naver pair is needed in both modes, and one missing half is enough to ask for setup.
  if (config.naver_client_id.empty() || config.naver_client_secret.empty()) return true;
  if (config.judge_mode != store::JudgingPlace::server) return config.anthropic_api_key.empty();
  return false;
}

std::string ledger_summary(const store::Config& config) {
  if (!ledger_present(config)) return "장부 비어 있음";
  try {
    const auto c = store::read_status_counts(config.db_path);
    std::string line =
        fmt::format("전체 {}곳 · 확보 {} · 사람확인 {} · 미확보 {}", with_thousands(c.total),
                    with_thousands(c.found), with_thousands(c.review), with_thousands(c.unfound));
    if (c.corp_check > 0) line += " · 법인확인필요 " + with_thousands(c.corp_check);
    if (c.waiting_detail > 0) line += " · 정밀 조회 대기 " + with_thousands(c.waiting_detail);
    return line;
  } catch (...) {
    return "장부를 읽지 못함";
  }
}

std::string call_summary(const store::Config& config) {
  if (!ledger_present(config)) return {};
  try {
    const auto c = store::read_call_counts(config.db_path, util::today());
    if (!c) return {};
    return fmt::format("전화할 곳 {}곳 · 오늘 재통화 {}곳", with_thousands(c->to_call),
                       with_thousands(c->due));
  } catch (...) {
    return {};
  }
}

std::string last_run_summary(const store::Config& config) {
  if (!ledger_present(config)) return {};
  try {
    const auto run = store::read_last_finished_run(config.db_path);
    if (!run) return {};
    std::string line = "지난 조회";
    // Only these two notes are shown; a run with another note, or none, gets the plain heading.
    if (run->note && (*run->note == "자동" || *run->note == "화면")) line += "(" + *run->note + ")";
    // Sixteen characters keep the date and time up to the minute: "2026-11-05 07:31:22" becomes
    // "2026-11-05 07:31". A shorter text is used whole.
    line += fmt::format(": {} · 정밀 조회 {}곳 · 새로 확보 {}곳 · 사람 확인 {}곳",
                        run->finished_at.substr(0, 16), run->detail_checked, run->found, run->review);
    if (run->num_removed && *run->num_removed != 0)
      line += fmt::format(" · 사라진 010·050 {}개 지움", *run->num_removed);
    if (run->notified && !run->notified->empty()) line += " · 알림: " + *run->notified;
    return line;
  } catch (...) {
    return {};
  }
}

}  // namespace telvane::app
