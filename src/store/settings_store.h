#pragma once
// Reading and rewriting the settings file, and the secrets kept in the credential store.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telvane::store {

// Keys and values of a settings file text (last line of a key wins).
std::map<std::string, std::string> parse_env_text(std::string_view text);
// The same for a file; a missing file gives an empty map.
std::map<std::string, std::string> read_env_file(const std::filesystem::path& env_path);

bool keyring_available();
// The stored secret for a key; empty when the store is unavailable, holds nothing, or fails.
std::string get_secret(std::string_view key);
// The stored value when the trimmed value is "@keyring", else the value unchanged.
std::string resolve(std::string_view value, std::string_view key);

// Ordered key/value pairs: the order decides where new keys are appended.
using SettingsValues = std::vector<std::pair<std::string, std::string>>;

// Writes the values (secrets into the credential store where it works) and returns notes for the user.
std::vector<std::string> save_settings(const std::filesystem::path& env_path, const SettingsValues& values);
// Rewrites the settings file in place, keeping comments, other keys and trailing comments.
void set_env_values(const std::filesystem::path& env_path, const SettingsValues& values);

}  // namespace telvane::store
