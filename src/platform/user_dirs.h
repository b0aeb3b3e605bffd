#pragma once
// The user's own folders as the desktop reports them.
#include <filesystem>
#include <optional>
#include <string_view>

namespace telvane::platform {

// The user's profile folder (HOME).
std::filesystem::path profile_dir();
// The per-user application-data base: $XDG_DATA_HOME, else ~/.local/share (Windows: %LOCALAPPDATA%).
std::filesystem::path local_app_data_dir();
// A folder from the XDG user-dirs file (key "DOCUMENTS", "DESKTOP", ...); nullopt when not listed.
// On Windows: the shell's known folder of that name (DOCUMENTS, DESKTOP).
std::optional<std::filesystem::path> xdg_user_dir(std::string_view key);
// Parses one user-dirs file text for a key, expanding $HOME; nullopt when not listed.
std::optional<std::filesystem::path> parse_user_dirs(std::string_view text, std::string_view key,
                                                     const std::filesystem::path& home);

}  // namespace telvane::platform
