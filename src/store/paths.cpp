#include "store/paths.h"

#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "platform/user_dirs.h"
#include "util/env.h"

namespace telvane::store {
namespace {

// An environment variable counts only when it holds some text.
std::optional<std::string> nonempty_env(const char* name) {
  auto v = util::env_value(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

}  // namespace

bool installed_layout() {
#ifdef TELVANE_INSTALLED_LAYOUT
  return true;
#else
  return false;
#endif
}

std::filesystem::path u8path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string path_text(const std::filesystem::path& path) {
  std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

std::filesystem::path exe_dir() {
  auto exe = platform::executable_path();
  if (exe.empty()) return std::filesystem::current_path();
  return exe.parent_path();
}

std::filesystem::path app_dir() {
  // Installed: {prefix}/bin/telcon keeps its files in {prefix}/share/telvane, so an unpacked
  // package finds them as well as an installed one. Otherwise they lie beside the executable.
#ifdef _WIN32
  // The installer puts everything into the one program folder.
  return exe_dir();
#else
  if (installed_layout()) return exe_dir().parent_path() / "share" / "telvane";
  return exe_dir();
#endif
}

#ifdef _WIN32
std::filesystem::path cli_program() { return exe_dir() / "telcon.exe"; }
#else
std::filesystem::path cli_program() { return exe_dir() / "telcon"; }
#endif

std::filesystem::path home_dir() {
  if (auto home = nonempty_env("TELVANE_HOME")) return u8path(*home);
  if (installed_layout()) return platform::local_app_data_dir() / std::string(APP_ID);
  return exe_dir();
}

std::filesystem::path documents_dir() {
  if (auto docs = platform::xdg_user_dir("DOCUMENTS")) return *docs;
  return platform::profile_dir() / "Documents";
}

std::filesystem::path default_work_dir() {
  if (auto work = nonempty_env("TELVANE_WORK_DIR")) return u8path(*work);
  if (installed_layout()) return documents_dir() / std::string(WORK_FOLDER);
  return home_dir();
}

}  // namespace telvane::store
