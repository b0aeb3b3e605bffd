#pragma once
// Keeping the installed program current: the judging server's update feed, a release manifest
// accepted only with a valid Ed25519 signature, the installer downloaded and checked against it,
// then started silently.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace telvane::ops {

// A download or install that did not happen, with its Korean message.
class UpdateError : public std::runtime_error {
 public:
  explicit UpdateError(const std::string& message) : std::runtime_error(message) {}
};

struct CheckResult {
  bool available = false;
  std::string version;
  std::string notes;
  bool mandatory = false;
  std::optional<nlohmann::json> manifest;  // the accepted manifest
  std::string reason;                      // why nothing is available
};

// Whether an installer file name is acceptable: [A-Za-z0-9._-]+ ending in ".exe", nothing else.
bool valid_installer_name(std::string_view file);

// Asks {base_url}/v1/update. Every failure becomes the reason; never throws.
CheckResult check(std::string_view base_url, std::string_view current_version,
                  const std::vector<std::string>& public_keys, double timeout_seconds = 10);
CheckResult check(std::string_view base_url);  // this program's version and built-in keys

// Bytes so far and the manifest's size (0 when it names none).
using DownloadProgress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// Downloads {base_url}/download/{file} into dest (default: a fresh temporary folder) and returns
// the verified installer's path; on any mismatch or failure nothing is left behind.
std::filesystem::path download(std::string_view base_url, const nlohmann::json& manifest,
                               const std::optional<std::filesystem::path>& dest = std::nullopt,
                               const DownloadProgress& progress = {});

// The installer's switches: silent, no restart, running programs closed; /AUTOUPDATE relaunches.
std::vector<std::string> installer_arguments(bool relaunch);

// Starts the installer detached; the caller then ends promptly. Throws UpdateError.
void install(const std::filesystem::path& installer, const nlohmann::json& manifest, bool relaunch = true);

// The installer's code signature: (valid, status text).
std::pair<bool, std::string> authenticode_ok(const std::filesystem::path& path);

// Whether this is the installed, packaged program (false when run from a development tree).
bool running_installed();

}  // namespace telvane::ops
