#pragma once
// Moving a user's data out of older layouts: an old install that was run in place, and the
// lists and results older installed versions kept inside the per-user folder. The source is
// never changed or removed.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/config.h"

namespace telvane::store {

// The old run-in-place install.
inline constexpr std::array<std::string_view, 1> LEGACY_DIRS = {"C:\\Parvello\\client"};
// Marker in the data folder: the output folder the old work files were copied for, then the count.
inline constexpr std::string_view WORK_MOVED_MARKER = "work_moved.txt";

// The first old install (TELVANE_LEGACY_DIR when set, then LEGACY_DIRS) that holds a .env and
// is not the per-user folder itself.
std::optional<std::filesystem::path> legacy_dir();
// Nothing when the per-user folder already has a .env; otherwise legacy_dir().
std::optional<std::filesystem::path> needs_migration();

// Copies an old install into target (default: the per-user folder) and returns the labels of
// what it copied, in order. Failures reach the caller; what was copied before stays.
std::vector<std::string> migrate(const std::filesystem::path& source);
std::vector<std::string> migrate(const std::filesystem::path& source, const std::filesystem::path& target);

// Copies a ledger through SQLite's online backup, so one in use (its write-ahead log too) is
// copied consistently. The source is opened read-only.
void copy_db(const std::filesystem::path& source, const std::filesystem::path& target);

// Copies lists and results older installed versions kept in the per-user folder's "output" and
// "input" into today's work folders, once per output folder; never overwrites. The number copied.
int move_old_work_files(const Config& config);

}  // namespace telvane::store
