/*
 * Works out where the user's folders are from environment variables, the password database and the
 * user-dirs file. xdg_user_dir finds and reads that file and leaves its meaning to
 * parse_user_dirs, which takes the text and the home folder as arguments and touches no file
 * itself. An empty variable counts as unset, and relative XDG paths give way to the default.
 */
#include "platform/user_dirs.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace telvane::platform {
namespace {

#ifndef _WIN32
std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

#endif

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

#ifndef _WIN32
std::filesystem::path profile_dir() {
  std::string home = env_or_empty("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::filesystem::path local_app_data_dir() {
  std::string xdg = env_or_empty("XDG_DATA_HOME");
  if (!xdg.empty() && std::filesystem::path(xdg).is_absolute()) return xdg;
  return profile_dir() / ".local" / "share";
}
#endif

std::optional<std::filesystem::path> parse_user_dirs(std::string_view text, std::string_view key,
                                                     const std::filesystem::path& home) {
  // Lines look like: XDG_DOCUMENTS_DIR="$HOME/Documents"
  const std::string wanted = "XDG_" + std::string(key) + "_DIR";
  std::optional<std::filesystem::path> found;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    // The last line may lack a newline; pos then becomes size + 1, which ends the loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos || trim(line.substr(0, eq)) != wanted) continue;
    std::string_view value = trim(line.substr(eq + 1));
    // A lone quote is both first and last character, so the length is checked before two are cut
    // off.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    std::filesystem::path result;
    // With home /home/u, "$HOME/Documents" leaves "/Documents". The leading slashes must go,
    // because joining an absolute path would replace the home folder instead of extending it.
    if (value.substr(0, 5) == "$HOME") {
      std::string_view rest = value.substr(5);
      while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
      result = rest.empty() ? home : home / std::filesystem::path(std::string(rest));
    } else if (!value.empty() && value.front() == '/') {
      result = std::string(value);
    } else {
      continue;  // relative entries are invalid in this file
    }
    // A directory equal to the home folder means the entry is switched off.
    if (result == home) continue;
    // No early exit: a later valid line for the same key replaces this one.
    found = result;
  }
  return found;
}

#ifndef _WIN32
std::optional<std::filesystem::path> xdg_user_dir(std::string_view key) {
  std::filesystem::path config = env_or_empty("XDG_CONFIG_HOME");
  if (config.empty() || !config.is_absolute()) config = profile_dir() / ".config";
  std::ifstream in(config / "user-dirs.dirs", std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  // The text is a temporary that lives until the call returns; the result holds its own path and
  // no view into it.
  return parse_user_dirs(ss.str(), key, profile_dir());
}
#endif

}  // namespace telvane::platform
