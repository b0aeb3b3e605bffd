/*
 * Finds a newer release, fetches its installer and starts it, in the order check, download,
 * install. check asks the server and marks a release available only when its version is newer, a
 * key verifies the signature and the file name is acceptable. The manifest it returns drives the
 * other two: download takes name, size and SHA-256 from it, and install its authenticode flag.
 * check reports trouble as a reason text, whereas download and install throw UpdateError.
 */
#include "ops/updater.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <system_error>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "ops/release_signature.h"
#include "ops/version.h"
#include "platform/command_runner.h"
#include "sources/http.h"
#include "store/paths.h"
#include "util/log.h"
#include "util/version.h"

namespace telvane::ops {
namespace {

constexpr std::size_t kChunk = 65536;
constexpr double kDownloadStallSeconds = 60;
constexpr std::string_view kMismatch =
    "받은 설치 파일이 배포 정보와 다릅니다 (크기·SHA-256 불일치) - 설치하지 않았습니다";
constexpr std::string_view kBadFileName = "배포 파일 이름이 올바르지 않음";

std::string base_of(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

std::string text_field(const nlohmann::json& object, const char* key, std::string fallback = {}) {
  // A missing key, a value of another type and a non-object all give the fallback, because find
  // returns end on a non-object.
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string hex(const unsigned char* data, unsigned int size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 0xF];
  }
  return out;
}

// A fresh folder of our own below the system's temporary folder.
std::filesystem::path fresh_temp_dir() {
#ifdef _WIN32
  // No mkdtemp here; the per-user temporary folder is the user's own, so a fresh random name serves.
  std::random_device random;
  // create_directory returns false when the name is already taken, so an existing folder is not
  // adopted; a new name is tried up to 100 times.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("telvane_update_{:08x}", random());
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) return dir;
  }
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "telvane_update_XXXXXX").string();
  // mkdtemp replaces the X's in pattern itself, so the changed string is the path of the new
  // folder.
  if (::mkdtemp(pattern.data())) return pattern;
#endif
  throw UpdateError("설치 파일을 둘 임시 폴더를 만들지 못함");
}

// The installer as it arrives: written in 64 KiB chunks, each fed to a running SHA-256.
class InstallerFile {
 public:
  InstallerFile(const std::filesystem::path& path, std::optional<std::uint64_t> size,
                DownloadProgress progress)
      : path_(path), size_(size), progress_(std::move(progress)), sha_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    out_.open(path, std::ios::binary | std::ios::trunc);
    if (!out_ || !sha_ || EVP_DigestInit_ex(sha_.get(), EVP_sha256(), nullptr) != 1)
      throw UpdateError(fmt::format("설치 파일을 저장하지 못함: {}", store::path_text(path)));
    pending_.reserve(kChunk);
  }
  ~InstallerFile() {
    // Unless keep was called the file is deleted again. It is closed first because Windows refuses
    // to delete a file this stream still holds open.
    if (!kept_) {
      out_.close();
      std::error_code ec;
      std::filesystem::remove(path_, ec);
    }
  }

  // False stops the transfer: more bytes than the manifest announced can never match.
  bool take(std::string_view piece) {
    // received_ counts bytes as they arrive, ahead of written_, so an excess is noticed before any
    // of that piece is buffered. Without an announced size there is no limit here, and download
    // rejects the file at the end.
    received_ += piece.size();
    if (size_ && received_ > *size_) {
      too_long_ = true;
      return false;
    }
    while (!piece.empty()) {
      // Pieces are regrouped into full chunks: a first piece of 100000 bytes writes 65536 and
      // leaves 34464 pending for the next piece or finish.
      const std::size_t n = std::min(piece.size(), kChunk - pending_.size());
      pending_.append(piece.substr(0, n));
      piece.remove_prefix(n);
      if (pending_.size() == kChunk) write_chunk();
    }
    return true;
  }

  bool too_long() const { return too_long_; }

  // Writes what is left and tells (bytes, lower-case hex digest).
  std::pair<std::uint64_t, std::string> finish() {
    // Stream errors stay set, so one test after close covers the earlier writes and the last
    // flush. Call this once, after the transfer, because it finalises the digest.
    if (!pending_.empty()) write_chunk();
    out_.close();
    if (!out_) throw UpdateError(fmt::format("설치 파일을 저장하지 못함: {}", store::path_text(path_)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(sha_.get(), digest, &len);
    return {written_, hex(digest, len)};
  }

  void keep() { kept_ = true; }

 private:
  void write_chunk() {
    // File and digest are given the same bytes in the same order. A total of 0 tells progress that
    // the size is unknown.
    out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    EVP_DigestUpdate(sha_.get(), pending_.data(), pending_.size());
    written_ += pending_.size();
    pending_.clear();
    if (progress_) progress_(written_, size_.value_or(0));
  }

  std::filesystem::path path_;
  std::optional<std::uint64_t> size_;
  DownloadProgress progress_;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> sha_;
  std::ofstream out_;
  std::string pending_;
  std::uint64_t received_ = 0, written_ = 0;
  bool too_long_ = false;
  bool kept_ = false;
};

std::optional<std::uint64_t> manifest_size(const nlohmann::json& manifest) {
  const auto it = manifest.find("size");
  if (it == manifest.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // The JSON parser stores non-negative integers as unsigned; this branch serves a value built in
  // code from a signed integer. Negative numbers, fractions and strings give nullopt, which
  // download treats as a mismatch.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

bool valid_installer_name(std::string_view file) {
  // A bare ".exe" is too short and ".EXE" does not match. Slash, backslash and colon are outside
  // the allowed set, so the name cannot lead out of the target folder, and it fits into the URL
  // without escaping.
  if (file.size() <= 4 || file.substr(file.size() - 4) != ".exe") return false;
  for (char c : file) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

CheckResult check(std::string_view base_url, std::string_view current_version,
                  const std::vector<std::string>& public_keys, double timeout_seconds) {
  CheckResult result;
  try {
    sources::HttpClient client;
    auto request = sources::HttpRequest::get(base_of(base_url) + "/v1/update", timeout_seconds);
    request.connect_timeout = timeout_seconds;
    request.query = {{"v", std::string(current_version)}};
    request.headers.set("X-Client-Version", std::string(current_version));
    sources::HttpResponse response;
    try {
      response = client.send(request);
    } catch (const sources::TransportError& e) {
      result.reason = fmt::format("업데이트 확인 실패({})", e.kind());
      return result;
    }
    if (response.status == 404) {
      result.reason = "판단 서버가 아직 자동 업데이트를 지원하지 않음";
      return result;
    }
    if (response.status != 200) {
      result.reason = fmt::format("업데이트 확인 실패(HTTP {})", response.status);
      return result;
    }
    nlohmann::json body;
    if (!response.parse_json(body)) {
      result.reason = "업데이트 확인 실패(JSONDecodeError)";
      return result;
    }
    const nlohmann::json latest =
        body.is_object() && body.contains("latest") ? body["latest"] : nlohmann::json();
    if (!latest.is_object() || latest.empty()) {
      result.reason = "배포된 새 버전 없음";
      return result;
    }
    const std::string version = text_field(latest, "version");
    // This comes before the key and signature tests, so a program without keys still learns that
    // it is up to date. The version is not verified yet and reaches the result only further down.
    if (!is_newer(version, current_version)) {
      result.reason = "최신 버전입니다";
      return result;
    }
    if (public_keys.empty()) {
      result.reason = "이 프로그램에는 배포 서명 공개키가 없어 자동 업데이트를 하지 않습니다 (설치형에서만)";
      return result;
    }
    if (!verify_manifest(latest, public_keys)) {
      result.reason = "배포 정보의 서명이 맞지 않아 무시했습니다 (운영자에게 알려 주세요)";
      util::log_warning("{} (버전 {})", result.reason, version);
      return result;
    }
    if (!valid_installer_name(text_field(latest, "file"))) {
      result.reason = std::string(kBadFileName);
      return result;
    }
    result.available = true;
    result.version = version;
    result.notes = text_field(latest, "notes");
    // A release is mandatory when its min_version is newer than the running version; when the
    // field is absent, "0" is compared instead.
    result.mandatory = is_newer(text_field(latest, "min_version", "0"), current_version);
    result.manifest = latest;
  } catch (const std::exception& e) {
    // Nothing of a check may reach the caller as a failure.
    result = CheckResult{};
    result.reason = fmt::format("업데이트 확인 실패({})", e.what());
  }
  return result;
}

CheckResult check(std::string_view base_url) {
  return check(base_url, util::VERSION, builtin_release_keys());
}

std::filesystem::path download(std::string_view base_url, const nlohmann::json& manifest,
                               const std::optional<std::filesystem::path>& dest,
                               const DownloadProgress& progress) {
  // The signature is not looked at here but in check, so the manifest should be the one check
  // returned. Name, size and digest are all taken from it.
  const std::string file = manifest.is_object() ? text_field(manifest, "file") : std::string();
  if (!valid_installer_name(file)) throw UpdateError(std::string(kBadFileName));
  const bool own_dir = !dest;
  const std::filesystem::path dir = dest ? *dest : fresh_temp_dir();
  // A folder made for this download goes again when the download fails.
  struct DirGuard {
    std::filesystem::path dir;
    bool active;
    ~DirGuard() {
      std::error_code ec;
      if (active) std::filesystem::remove_all(dir, ec);
    }
  } guard{dir, own_dir};
  // An error here is not reported itself; InstallerFile throws when it cannot open its file in the
  // folder.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path target = dir / file;
  const auto size = manifest_size(manifest);
  const std::string sha256 = lower_ascii(text_field(manifest, "sha256"));

  // Declared after guard and so destroyed before it: on failure the file is closed and deleted
  // before the folder is removed.
  InstallerFile installer(target, size, progress);
  // No limit on the whole transfer (installers are large); a minute without a byte ends it.
  sources::HttpClientOptions options;
  options.timeout = 0;
  options.connect_timeout = kDownloadStallSeconds;
  sources::HttpClient client(options);
  auto request = sources::HttpRequest::get(base_of(base_url) + "/download/" + file);
  request.stall_timeout = kDownloadStallSeconds;
  sources::HttpResponse response;
  try {
    response = client.stream(request, [&](std::string_view piece) { return installer.take(piece); });
  } catch (const sources::TransportError& e) {
    // A transfer that take stopped is reported as a mismatch, since the connection itself did not
    // fail.
    if (installer.too_long()) throw UpdateError(std::string(kMismatch));
    throw UpdateError(fmt::format("설치 파일을 받다가 끊김({})", e.kind()));
  }
  // Bytes already passed to take are dropped with the file when this throws.
  if (response.status != 200)
    throw UpdateError(fmt::format("설치 파일을 받지 못함 (HTTP {})", response.status));
  const auto [bytes, digest] = installer.finish();
  // A manifest without a size fails here, and so does one without sha256, because the computed
  // digest has 64 digits. An upper-case digest was lowered above to match the output of hex.
  if (!size || bytes != *size || digest != sha256) throw UpdateError(std::string(kMismatch));
  // From here the file, and a temporary folder made for it, are left to the caller; both flags
  // must be set or a destructor would delete the result.
  installer.keep();
  guard.active = false;
  return target;
}

std::vector<std::string> installer_arguments(bool relaunch) {
  std::vector<std::string> args = {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS",
                                   "/SP-"};
  if (relaunch) args.emplace_back("/AUTOUPDATE");
  return args;
}

void install(const std::filesystem::path& installer, const nlohmann::json& manifest, bool relaunch) {
  const auto it = manifest.is_object() ? manifest.find("authenticode") : manifest.end();
  // Only a boolean true asks for the code signature check; a missing field or a text such as
  // "true" does not.
  if (manifest.is_object() && it != manifest.end() && it->is_boolean() && it->get<bool>()) {
    const auto [valid, status] = authenticode_ok(installer);
    if (!valid)
      throw UpdateError(
          fmt::format("설치 파일의 코드 서명이 정상이 아닙니다 ({}) - 설치하지 않았습니다", status));
  }
#ifdef _WIN32
  std::vector<std::string> argv = {store::path_text(installer)};
  for (auto& a : installer_arguments(relaunch)) argv.push_back(std::move(a));
  // The installer runs on its own, so a normal return means that it was started, not that it
  // finished.
  if (!platform::command_runner().start_detached(argv)) throw UpdateError("설치 프로그램을 시작하지 못함");
#else
  (void)relaunch;
  throw UpdateError("Windows에서만 설치할 수 있습니다");
#endif
}

std::pair<bool, std::string> authenticode_ok(const std::filesystem::path& path) {
#ifdef _WIN32
  // The path is one single-quoted PowerShell literal, so none of its characters can change the command.
  std::string literal = "'";
  for (char c : store::path_text(path)) literal += c == '\'' ? std::string("''") : std::string(1, c);
  literal += "'";
  platform::CommandRequest request;
  request.argv = {"powershell", "-NoProfile", "-NonInteractive", "-Command",
                  "(Get-AuthenticodeSignature -LiteralPath " + literal + ").Status"};
  request.timeout_seconds = 60;
  const auto r = platform::command_runner().run(request);
  // No start and a timeout both count as not valid, so install stops with this text as the status.
  if (!r.started || r.timed_out)
    return {false, fmt::format("서명 확인 실패({})", r.timed_out ? "Timeout" : r.error)};
  std::string status = r.out;
  // The output ends with a line break, which would make the exact comparison with "Valid" fail.
  while (!status.empty() && (status.back() == '\n' || status.back() == '\r' || status.back() == ' '))
    status.pop_back();
  return {status == "Valid", status.empty() ? "알 수 없음" : status};
#else
  (void)path;
  return {true, "확인 생략 (Windows 아님)"};
#endif
}

bool running_installed() { return store::installed_layout(); }

}  // namespace telvane::ops
