#pragma once
// What the windows need that is not drawing: the console program's command line, opening a path
// with the system, the newest result workbook, progress read from an output line, a list looked
// at before it is added, whether setup must open, and the one-line ledger summaries. No window
// toolkit here; the summaries never fail (they answer an empty or fixed text).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/config.h"

namespace telvane::app {

// The console program beside the running executable, followed by `args`; the running
// executable itself when no console program lies beside it.
std::vector<std::string> cli_cmd(const std::vector<std::string>& args);
std::vector<std::string> cli_cmd(const std::vector<std::string>& args,
                                 const std::filesystem::path& running_exe);

// Opens a file or folder with the system's default handler, without waiting.
void open_path(const std::filesystem::path& path);

// The newest "*_연락처조회결과.xlsx" directly in `folder` by modification time, or nothing.
std::optional<std::filesystem::path> latest_result(const std::filesystem::path& folder);

struct Progress {
  std::string step;  // "정밀 조회" or "가벼운 확인"
  std::int64_t current = 0;
  std::int64_t total = 0;
  bool operator==(const Progress&) const = default;
};

// Progress named anywhere in an output line, or nothing.
std::optional<Progress> parse_progress(std::string_view line);

struct CorpConfirmCount {
  std::int64_t unknown = 0;  // rows whose company kind is "확인필요"
  std::int64_t total = 0;
};

// Reads a company list and counts the rows of unknown kind; reading errors are thrown.
CorpConfirmCount list_needs_corp_confirm(const std::filesystem::path& path);

// True while the search keys, or the AI key when judging on this PC, are missing.
bool needs_setup(const store::Config& config);

// "전체 12,345곳 · 확보 … · 사람확인 … · 미확보 …", or "장부 비어 있음" / "장부를 읽지 못함".
std::string ledger_summary(const store::Config& config);
// "전화할 곳 {n}곳 · 오늘 재통화 {n}곳", or empty.
std::string call_summary(const store::Config& config);
// "지난 조회(화면): 2026-11-05 07:31 · …", or empty.
std::string last_run_summary(const store::Config& config);

// 12345 → "12,345".
std::string with_thousands(std::int64_t n);

}  // namespace telvane::app
