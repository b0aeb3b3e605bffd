#pragma once
// The daily run: list import, repairs, the engine and its check, the light check of the due
// companies, the detail check of the queue, the side stages, the result workbook, the
// notification text and the `runs` row.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/side_stages.h"
#include "store/config.h"
#include "util/clock.h"

namespace telvane::app {

// The detail limit of a run judged on the judging server (unless --detail is given).
inline constexpr int SERVER_RUN_MAX = 5000;

struct RunLimits {
  std::optional<int> light;   // replaces DAILY_LIGHT_LIMIT
  std::optional<int> detail;  // replaces MAX_DETAIL_PER_RUN
  bool no_notify = false;
};

// What the run did, for its caller (the notification text is what cmd_run prints).
struct RunOutcome {
  std::int64_t run_id = 0;
  int imported = 0;
  int light_checked = 0, flagged = 0, light_errors = 0;
  int detail_checked = 0, detail_errors = 0;
  int detail_limit = 0;  // the detail share this run used
  int found = 0, partial = 0, review = 0, corp = 0, closed = 0;
  std::optional<std::filesystem::path> workbook;
  std::string notification;
  std::vector<std::string> notified;
};

// Runs the whole day. Stops (util::OrderlyStop) before writing anything when required
// settings are missing.
RunOutcome daily_run(store::Config config, std::string_view run_date, const RunLimits& limits,
                     const SideStages& stages = default_side_stages(), util::Clock& clock = util::clock());

namespace detail {
// {output_dir}/{run date}_연락처조회결과.xlsx, or with "_{HHMMSS}" after the date when that
// file exists already. `now` is "YYYY-MM-DD HH:MM:SS".
std::filesystem::path workbook_path(const std::filesystem::path& output_dir, std::string_view run_date,
                                    std::string_view now);
}  // namespace detail

}  // namespace telvane::app
