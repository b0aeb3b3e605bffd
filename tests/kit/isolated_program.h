#pragma once
// One of our programs run by a test against a per-user folder of its own, so that the settings of
// whoever runs the tests (the environment overrides the settings file) never reach it.
#include <filesystem>
#include <string>

#include "kit/run_program.h"

namespace telvane::kit {

// `executable` with TELVANE_HOME at `home`; no settings key and no TELVANE_ variable is inherited.
Program isolated_program(std::string executable, const std::filesystem::path& home);

// Settings-file lines for a shorter day against the loopback fakes than the office's defaults
// give: Naver takes forty requests a second and six workers share the companies. Each web host
// still sees one request a second at most.
inline constexpr const char* kQuickDaySettings = "NAVER_RPS=40\nDETAIL_WORKERS=6\n";

}  // namespace telvane::kit
