/*
 * Carries settings, ledger and lists from older folders into today's by copying. needs_migration
 * looks for an old install only while the per-user folder has no .env; migrate then copies that
 * install's .env first and learns from its text which folders to take. Databases directly in the
 * data folder go through copy_db, plain files through copy_with_times. move_old_work_files is a
 * separate path for the per-user folder's own output and input, held back by a marker file once it
 * has run for the current output folder.
 */
#include "store/migrate.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

#include "store/paths.h"
#include "store/settings_store.h"
#include "util/env.h"
#include "util/text_util.h"

namespace telvane::store {
namespace {

namespace fs = std::filesystem;

// A variable set to an empty text counts as unset.
std::optional<std::string> nonempty_env(const char* name) {
  auto v = util::env_value(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

// Compares resolved paths, so a link or a ".." cannot hide a match. If either path cannot be
// resolved, only the normalised spelling is compared.
bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const auto ca = fs::weakly_canonical(a, ea), cb = fs::weakly_canonical(b, eb);
  if (ea || eb) return a.lexically_normal() == b.lexically_normal();
  return ca == cb;
}

// A settings folder value that names a folder inside the old install: relative, and not
// climbing out of it. Windows drive and root forms count as absolute on every system.
bool inside_value(std::string_view value) {
  // Joined to the old install's path, an empty value would name the install itself.
  if (value.empty()) return false;
  if (value.front() == '/' || value.front() == '\\') return false;
  // Tested by hand because a drive-relative value such as "C:data" is not absolute to
  // std::filesystem.
  if (value.size() >= 2 && value[1] == ':' &&
      ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z')))
    return false;
  const fs::path p = u8path(value);
  if (p.is_absolute()) return false;
  // Normalising comes first: "a/../data" becomes "data" and passes, while "a/../../b" becomes
  // "../b" and is refused.
  for (const auto& part : p.lexically_normal())
    if (part == "..") return false;
  return true;
}

// A missing key and a blank value both give the fallback; any other value comes back trimmed.
std::string setting_or(const std::map<std::string, std::string>& env, const std::string& key,
                       std::string_view fallback) {
  const auto it = env.find(key);
  const std::string_view v = it == env.end() ? std::string_view() : util::trim(it->second);
  return std::string(v.empty() ? fallback : v);
}

// A file copied with its times and permission bits.
void copy_with_times(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  // Set after the copy, since writing the contents gives the new file a fresh time.
  fs::last_write_time(to, fs::last_write_time(from));
  fs::permissions(to, fs::status(from).permissions());
}

// A whole folder, merged into an existing one (files of the same name are replaced).
void copy_tree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
    // The path relative to the source rebuilds the same tree: from/a/b.txt goes to to/a/b.txt.
    const fs::path dest = to / fs::relative(it->path(), from);
    if (it->is_directory())
      fs::create_directories(dest);
    else if (it->is_regular_file())
      copy_with_times(it->path(), dest);
  }
}

// Side files of an open SQLite database, and the run lock. The backup in copy_db already brings
// over what the write-ahead log holds, and an old log laid beside the new copy would not belong to
// it.
bool skipped_ledger_entry(const fs::path& entry) {
  const std::string name = path_text(entry.filename());
  const std::string suffix = path_text(entry.extension());
  auto ends = [&](std::string_view tail) {
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  return suffix == ".db-wal" || suffix == ".db-shm" || ends("-wal") || ends("-shm") || name == "run.lock";
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(fmt::format("파일을 읽지 못함: {}", path_text(path)));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The files below a folder, at any depth, found before anything is copied.
std::vector<fs::path> files_below(const fs::path& dir, const fs::path& leave_out) {
  std::vector<fs::path> files;
  const fs::path out = leave_out.lexically_normal();
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    // The new folder may lie inside the old one: its files are not old files.
    const fs::path p = it->path().lexically_normal();
    if (it->is_directory() && p == out) {
      // Keeps the walk from descending into this folder; it goes on with the folder's siblings.
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files.push_back(it->path());
  }
  return files;
}

}  // namespace

std::optional<fs::path> legacy_dir() {
  std::vector<fs::path> candidates;
  if (auto extra = nonempty_env("TELVANE_LEGACY_DIR")) candidates.push_back(u8path(*extra));
  for (auto dir : LEGACY_DIRS) candidates.push_back(u8path(dir));
  const fs::path home = home_dir();
  for (const auto& c : candidates) {
    std::error_code ec;
    // A lookup error counts as no .env, so an unreachable folder just leads on to the next
    // candidate.
    if (fs::is_regular_file(c / ".env", ec) && !same_folder(c, home)) return c;
  }
  return std::nullopt;
}

std::optional<fs::path> needs_migration() {
  std::error_code ec;
  if (fs::exists(home_dir() / ".env", ec)) return std::nullopt;
  return legacy_dir();
}

std::vector<std::string> migrate(const fs::path& source) { return migrate(source, home_dir()); }

// The folders keep their relative names under target, so the values in the copied .env still lead
// to the copied data.
std::vector<std::string> migrate(const fs::path& source, const fs::path& target) {
  std::vector<std::string> labels;
  fs::create_directories(target);

  std::string text = read_bytes(source / ".env");
  // Drops a UTF-8 byte order mark, three bytes long, so that neither the new file nor the text
  // parsed below begins with it.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  {
    std::ofstream out(target / ".env", std::ios::binary | std::ios::trunc);
    out << text;
    // Flushed while the stream can still report it: a failed write, such as on a full disk,
    // becomes an exception here rather than passing unseen in the destructor.
    if (!out.flush())
      throw std::runtime_error(fmt::format("파일을 쓰지 못함: {}", path_text(target / ".env")));
  }
  labels.emplace_back("설정(.env)");

  const auto old = parse_env_text(text);
  const std::string data = setting_or(old, "DATA_DIR", "data");
  std::error_code ec;
  // An absolute DATA_DIR is left alone: the copied .env goes on naming that same place, so its
  // contents need no move.
  if (inside_value(data) && fs::is_directory(source / u8path(data), ec)) {
    const fs::path from = source / u8path(data), to = target / u8path(data);
    for (const auto& entry : fs::directory_iterator(from)) {
      if (skipped_ledger_entry(entry.path())) continue;
      const fs::path dest = to / entry.path().filename();
      if (entry.is_directory()) {
        copy_tree(entry.path(), dest);
      } else if (entry.is_regular_file() && entry.path().extension() == ".db") {
        // The database may be in use, and a plain file copy could catch it between two writes.
        copy_db(entry.path(), dest);
      } else if (entry.is_regular_file()) {
        copy_with_times(entry.path(), dest);
      }
    }
    labels.emplace_back("장부(data)");
  }

  struct Folder {
    const char* key;
    const char* fallback;
    const char* label;
  };
  for (const Folder& f : {Folder{"INPUT_DIR", "input", "넣어 둔 명단(input)"},
                          Folder{"PUBLIC_DATA_DIR", "public_data", "공공데이터"}}) {
    const std::string name = setting_or(old, f.key, f.fallback);
    if (!inside_value(name)) continue;
    const fs::path from = source / u8path(name);
    // An empty folder is passed over too, so its label is not returned as something copied.
    if (!fs::is_directory(from, ec) || fs::is_empty(from, ec)) continue;
    copy_tree(from, target / u8path(name));
    labels.emplace_back(f.label);
  }
  return labels;
}

// Each connection waits up to 30000 ms for a lock held by another before it fails.
void copy_db(const fs::path& source, const fs::path& target) {
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  SQLite::Database from(source.string(), SQLite::OPEN_READONLY, 30000);
  SQLite::Database to(target.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 30000);
  // SQLiteCpp takes the destination first, then the source.
  SQLite::Backup backup(to, from);
  backup.executeStep();  // every page in one step: one consistent snapshot
}

int move_old_work_files(const Config& config) {
  const fs::path marker = config.data_dir / std::string(WORK_MOVED_MARKER);
  const std::string output_text = path_text(config.output_dir);
  {
    std::error_code ec;
    // The marker counts only if it holds the current output folder; after a change of that
    // setting, the old files are copied to the new place as well.
    if (fs::is_regular_file(marker, ec)) {
      std::ifstream in(marker, std::ios::binary);
      std::ostringstream ss;
      if (in) ss << in.rdbuf();
      if (in && ss.str().find(output_text) != std::string::npos) return 0;
    }
  }
  const fs::path home = home_dir();
  int copied = 0;
  bool any = false;
  const std::pair<fs::path, fs::path> pairs[] = {{home / "output", config.output_dir},
                                                 {home / "input", config.input_dir}};
  for (const auto& [old_dir, new_dir] : pairs) {
    std::error_code ec;
    // When the work folder still is the old one, its files are already in place.
    if (!fs::is_directory(old_dir, ec) || same_folder(old_dir, new_dir)) continue;
    any = true;
    for (const auto& file : files_below(old_dir, new_dir)) {
      const fs::path dest = new_dir / fs::relative(file, old_dir);
      // Files already there are neither replaced nor counted, so a repeated run adds just what is
      // absent.
      if (fs::exists(dest, ec)) continue;
      copy_with_times(file, dest);
      ++copied;
    }
  }
  std::error_code ec;
  fs::create_directories(config.data_dir, ec);
  // With no old folder to copy from, no marker is written and the next call looks again.
  if (any) {
    std::ofstream out(marker, std::ios::binary | std::ios::trunc);
    out << output_text << '\n' << copied << '\n';  // a marker that cannot be written is tried again next time
  }
  return copied;
}

}  // namespace telvane::store
