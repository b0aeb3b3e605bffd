#include "platform/user_dirs.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: the shell headers need its types. initguid.h makes knownfolders.h define the
// folder ids here, so no uuid library is needed.
#include <initguid.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "util/env.h"
#include "util/wide.h"

namespace telvane::platform {
namespace {

std::optional<std::filesystem::path> nonempty_env_path(const char* name) {
  auto v = util::env_value(name);
  if (!v || v->empty()) return std::nullopt;
  return std::filesystem::path(util::widen(*v));
}

// The folder as the shell reports it, so that a Documents folder moved to another drive or into
// a synchronised folder is found where it is now.
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, 0, nullptr, &raw);
  std::optional<std::filesystem::path> out;
  if (SUCCEEDED(hr) && raw && *raw) out = std::filesystem::path(std::wstring(raw));
  ::CoTaskMemFree(raw);
  return out;
}

}  // namespace

std::filesystem::path profile_dir() {
  if (auto p = nonempty_env_path("USERPROFILE")) return *p;
  if (auto p = known_folder(FOLDERID_Profile)) return *p;
  return std::filesystem::path(L"C:\\");
}

std::filesystem::path local_app_data_dir() {
  if (auto p = nonempty_env_path("LOCALAPPDATA")) return *p;
  if (auto p = known_folder(FOLDERID_LocalAppData)) return *p;
  return profile_dir() / L"AppData" / L"Local";
}

// Windows has no user-dirs file; the same keys name the shell's known folders.
std::optional<std::filesystem::path> xdg_user_dir(std::string_view key) {
  if (key == "DOCUMENTS") return known_folder(FOLDERID_Documents);
  if (key == "DESKTOP") return known_folder(FOLDERID_Desktop);
  return std::nullopt;
}

}  // namespace telvane::platform
#endif
