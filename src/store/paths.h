#pragma once
// The program, per-user and work folders. Computed on demand; nothing is created here.
#include <filesystem>
#include <string_view>

namespace telvane::store {

inline constexpr std::string_view APP_ID = "Telvane";       // name of the per-user folder
inline constexpr std::string_view WORK_FOLDER = "Telvane";  // name of the work folder in Documents

// True for packaged builds (TELVANE_INSTALLED_LAYOUT), false when run from the source tree.
bool installed_layout();

std::filesystem::path app_dir();           // the program's own files
std::filesystem::path exe_dir();           // folder of the running executable
std::filesystem::path cli_program();       // the console program beside the running one
std::filesystem::path home_dir();          // per-user folder: settings, ledger, logs
std::filesystem::path documents_dir();     // the user's Documents folder
std::filesystem::path default_work_dir();  // where lists are dropped and results appear

// Builds a path from UTF-8 text (Korean folder names survive on every system).
std::filesystem::path u8path(std::string_view utf8);
// The UTF-8 text of a path.
std::string path_text(const std::filesystem::path& path);

}  // namespace telvane::store
