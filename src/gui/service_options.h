#pragma once
// How the main window's services are set up; the defaults are the program's own, tests and the
// screenshot tool shorten the delays and name their own folders and release keys.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace telvane::gui {

struct ServiceOptions {
  // The update check waits this long after start, so the window is up first; negative: no check.
  int update_check_delay_ms = 1500;
  // After the installer started, the window closes this much later so it can replace the program.
  int close_delay_ms = 800;
  // The release keys the manifest must be signed with; nullopt: the keys built into the program.
  std::optional<std::vector<std::string>> release_keys;
  // Whether this is the installed program (old installs offered, the banner's note left out);
  // nullopt: what the build says.
  std::optional<bool> installed;
  // Where problem reports go; nullopt: the desktop (or the per-user folder without one).
  std::optional<std::filesystem::path> report_dir;
  // Where the installer is downloaded; nullopt: a fresh temporary folder.
  std::optional<std::filesystem::path> download_dir;
  // Starts the verified installer with relaunch; empty: the operations code's installer start.
  std::function<void(const std::filesystem::path& installer)> install;
};

}  // namespace telvane::gui
