/*
 * Gathers facts, settings and recent logs as text and packs them into one zip. make_report drives
 * it: it collects the credential values, builds the information lines, then opens a ZipWriter and
 * passes each text through hide_values before adding it. masked_env and mask_personal have already
 * worked on settings and logs by then, so hide_values is a second pass. The archive grows under a
 * .part name and gets its final name in finish; an exception before that removes the partial file.
 */
#include "ops/report.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <re2/re2.h>
#include <zip.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <gnu/libc-version.h>
#include <sys/utsname.h>
#endif

#include "platform/user_dirs.h"
#include "store/db.h"
#include "store/ledger_summary.h"
#include "store/paths.h"
#include "store/secret_mask.h"
#include "store/settings_store.h"
#include "util/dates.h"
#include "util/text_util.h"
#include "util/version.h"

namespace telvane::ops {
namespace {

using util::trim;

constexpr std::size_t kMaxLogChars = 2'000'000;

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The size test must come first: for a short s the subtraction would wrap around and substr would
// throw.
bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(fmt::format("파일을 읽지 못함: {}", store::path_text(path)));
  std::ostringstream ss;
  // For an empty file this insertion sets failbit on ss, not on in, so the test below passes and
  // the result is an empty string.
  ss << in.rdbuf();
  if (in.bad()) throw std::runtime_error(fmt::format("파일을 읽지 못함: {}", store::path_text(path)));
  return ss.str();
}

std::string_view strip_bom(std::string_view s) {
  // Left in place, the mark would stick to the first key of the settings file, and an exact name
  // such as SMTP_USER would no longer match in is_credential_key.
  if (s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
  return s;
}

// The last n code points of a UTF-8 text.
std::string_view last_chars(std::string_view s, std::size_t n) {
  // Walks back from the end and counts only bytes that are not UTF-8 continuation bytes, so the
  // cut lands on the start of a character. For "a한b" and n = 2 it counts b, steps over two
  // continuation bytes, counts the lead byte and returns "한b". A shorter text comes back whole.
  // The result points into s, which must outlive it.
  std::size_t count = 0, i = s.size();
  while (i > 0 && count < n) {
    --i;
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++count;
  }
  return s.substr(i);
}

std::string presence(bool present) { return present ? "있음" : "없음"; }

// A format must expand to at most 63 characters to fit with the terminator; the two in use give 19
// and 13.
std::string local_stamp(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm t = util::local_time(now);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &t);
  return buf;
}

std::string os_line() {
#ifdef _WIN32
  // RtlGetVersion tells the true version; GetVersionEx answers only what the manifest allows.
  using GetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto get_version = reinterpret_cast<GetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (get_version && get_version(&v) == 0)
    return fmt::format("Windows/OS: Windows {}.{}.{}", v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber);
#else
  utsname u{};
  if (::uname(&u) == 0) return fmt::format("Windows/OS: {} {} {}", u.sysname, u.release, u.version);
#endif
  return "Windows/OS: (알 수 없음)";
}

std::string runtime_line() {
#ifdef _WIN32
  return fmt::format("실행 환경: C++ (GCC {}), MinGW-w64 {}.{}", __VERSION__, __MINGW64_VERSION_MAJOR,
                     __MINGW64_VERSION_MINOR);
#else
  return fmt::format("실행 환경: C++ (GCC {}), glibc {}", __VERSION__, gnu_get_libc_version());
#endif
}

std::vector<std::string> ledger_lines(const std::filesystem::path& db_path) {
  const auto s = store::read_ledger_summary(db_path);
  std::vector<std::string> lines;
  if (!s.exists) {
    lines.push_back("장부 없음");
    return lines;
  }
  for (const auto& [status, count] : s.statuses) lines.push_back(fmt::format("  {}: {}", status, count));
  // Counts and runs that were read before an error are kept. The heading is dropped only when
  // there is an error and no run; a readable ledger without runs still shows it.
  if (s.error.empty() || !s.runs.empty()) {
    lines.push_back("최근 실행:");
    for (const auto& r : s.runs) {
      const std::string finished =
          r.finished_at && !r.finished_at->empty() ? *r.finished_at : "(끝나지 않음)";
      lines.push_back(fmt::format("  {} ~ {} 정밀 {} 확보 {} 사람확인 {} 오류 {} {}", r.started_at, finished,
                                  r.detail_checked, r.found, r.review, r.errors, r.note));
    }
  }
  if (!s.error.empty()) lines.push_back("장부를 읽지 못함: " + s.error);
  return lines;
}

// Every credential value this PC knows: from the settings record and the settings file.
std::vector<std::string> report_secrets(const store::Config& config) {
  // The secret keys, and the addresses and accounts the report treats as credentials too.
  std::vector<std::string> values = store::secret_values(config);
  for (const std::string* v : {&config.telegram_chat_id, &config.smtp_user, &config.mail_to})
    values.push_back(*v);
  for (const auto& [key, value] : store::read_env_file(config.env_path))
    if (is_credential_key(key)) values.push_back(value);
  std::vector<std::string> out;
  for (auto& v : values) {
    // Length is counted in bytes after trimming, so "abc" is dropped and "abcd" kept. KEYRING_MARK
    // is a marker rather than a key, so it is not masked.
    std::string t(trim(v));
    // Very short values would blank ordinary words; real keys are long.
    if (t.size() >= 4 && t != store::KEYRING_MARK) out.push_back(std::move(t));
  }
  return out;
}

// Secret values that slipped into a text are masked as everywhere else in the program.
std::string hide_values(std::string text, const std::vector<std::string>& secrets) {
  return store::mask_values(std::move(text), secrets);
}

// Builds the zip in memory-held buffers and writes it through a temporary name.
class ZipWriter {
 public:
  explicit ZipWriter(const std::filesystem::path& path) : path_(path), part_(path) {
    part_ += ".part";
    int err = 0;
    // ZIP_TRUNCATE discards a .part left by an earlier run, so old entries cannot mix in. When
    // opening fails there is no zip_ to ask for the reason, hence the separate zip_error_t.
    zip_ = zip_open(part_.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!zip_) {
      zip_error_t ze;
      zip_error_init_with_code(&ze, err);
      const std::string why = zip_error_strerror(&ze);
      zip_error_fini(&ze);
      throw std::runtime_error(
          fmt::format("문제 보고 파일을 만들지 못함: {} ({})", store::path_text(path), why));
    }
  }
  ~ZipWriter() {
    // zip_ is still set only when finish did not succeed; zip_discard then frees the archive
    // without writing it. After a successful rename the .part name is gone and the remove below
    // does nothing.
    if (zip_) zip_discard(zip_);
    std::error_code ec;
    std::filesystem::remove(part_, ec);
  }
  void add(const std::string& name, std::string data) {
    // libzip neither copies nor frees the buffer (last argument 0 below), so the bytes must stay
    // put until zip_close. A deque does not move its elements on emplace_back; a vector could, and
    // short strings keep their bytes inside the object.
    const std::string& kept = buffers_.emplace_back(std::move(data));
    zip_source_t* src = zip_source_buffer(zip_, kept.data(), kept.size(), 0);
    if (!src) fail();
    const zip_int64_t index = zip_file_add(zip_, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      // zip_file_add takes ownership of the source only on success, so it is freed just here.
      zip_source_free(src);
      fail();
    }
    if (zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0) fail();
  }
  void finish() {
    // fail needs the archive for its message and the destructor needs it to discard, so zip_ is
    // cleared only after a successful close. The rename comes last, so the final name stands for a
    // complete archive.
    if (zip_close(zip_) != 0) fail();
    zip_ = nullptr;
    std::filesystem::rename(part_, path_);
  }

 private:
  [[noreturn]] void fail() {
    throw std::runtime_error(
        fmt::format("문제 보고 파일을 만들지 못함: {} ({})", store::path_text(path_), zip_strerror(zip_)));
  }
  std::filesystem::path path_, part_;
  zip_t* zip_ = nullptr;
  std::deque<std::string> buffers_;  // zip reads them only when closing
};

}  // namespace

std::string mask_personal(std::string_view text) {
  // The groups are prefix, separator, middle, separator and last four: "010-1234-5678" becomes
  // "010-****-5678" and "01012345678" becomes "010****5678". The word boundaries keep part of a
  // longer digit run from matching.
  static const RE2 re(R"(\b(01[016789]|050[0-9]?)([-. ]?)([0-9]{3,4})([-. ]?)([0-9]{4})\b)");
  std::string out;
  out.reserve(text.size());
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[6];
  std::size_t pos = 0;
  // The search runs on the whole text with a moving pos, not on a shortened view, so the word
  // boundary still sees the character before pos. A match has at least ten characters, so pos
  // advances each round.
  while (pos <= text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, groups, 6)) {
    const std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
    out.append(text.substr(pos, start - pos));
    out.append(groups[1].data(), groups[1].size());
    out.append(groups[2].data(), groups[2].size());
    out.append(groups[3].size(), '*');
    out.append(groups[4].data(), groups[4].size());
    out.append(groups[5].data(), groups[5].size());
    pos = start + groups[0].size();
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

bool is_credential_key(std::string_view key) {
  // Case and outer blanks do not matter. PASS needs its own entry because "SMTP_PASS" does not end
  // in PASSWORD. A name that merely ends this way, such as "HOTKEY", counts too, which hides a
  // harmless value rather than showing a secret one.
  const std::string k = upper_ascii(trim(key));
  for (std::string_view tail : {"KEY", "SECRET", "TOKEN", "PASSWORD", "PASS"})
    if (ends_with(k, tail)) return true;
  return k == "NAVER_CLIENT_ID" || k == "SMTP_USER" || k == "MAIL_TO" || k == "TELEGRAM_CHAT_ID";
}

std::string masked_env(const std::filesystem::path& env_path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(env_path, ec)) return "(설정 파일 없음)";
  const std::string raw = read_all(env_path);
  std::string out;
  for (std::string_view line : util::split_lines(strip_bom(raw))) {
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == '#') continue;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(t.substr(0, eq));
    std::string_view value = t.substr(eq + 1);
    // A comment starts only at a blank followed by #, so "a#b" stays whole. The cut comes before
    // the trim: for "KEY= # note" the value becomes empty and a credential is reported as missing.
    if (const auto hash = value.find(" #"); hash != std::string_view::npos) value = value.substr(0, hash);
    value = trim(value);
    std::string shown(value);
    if (is_credential_key(key)) {
      if (value == store::KEYRING_MARK)
        shown = "(자격 증명 관리자에 있음)";
      else
        shown = value.empty() ? "(없음)" : "(있음)";
    }
    if (!out.empty()) out += '\n';
    out += fmt::format("{}={}", key, shown);
  }
  return out;
}

std::vector<std::string> report_info_lines(const store::Config& config) {
  std::vector<std::string> lines;
  lines.push_back("작성: " + local_stamp("%Y-%m-%d %H:%M:%S"));
  lines.push_back(
      fmt::format("프로그램 {} ({})", util::VERSION, store::installed_layout() ? "설치형" : "개발용"));
  lines.push_back(os_line());
  lines.push_back(runtime_line());
  lines.push_back(fmt::format("판단 방식: {}  서버: {}", store::judging_place_word(config.judge_mode),
                              config.judge_server_url));
  const bool naver = !config.naver_client_id.empty() && !config.naver_client_secret.empty();
  lines.push_back(fmt::format("네이버 키: {}  구글: {}  국세청: {}", presence(naver),
                              presence(!config.serper_api_key.empty()),
                              presence(!config.nts_service_key.empty())));
  lines.push_back("프로그램 폴더: " + store::path_text(store::app_dir()));
  lines.push_back("내 자료 폴더: " + store::path_text(store::home_dir()));
  lines.push_back("장부:");
  for (auto& l : ledger_lines(config.db_path)) lines.push_back(std::move(l));
  return lines;
}

std::filesystem::path default_report_dir() {
  std::filesystem::path desktop =
      platform::xdg_user_dir("DESKTOP").value_or(platform::profile_dir() / "Desktop");
  std::error_code ec;
  if (std::filesystem::is_directory(desktop, ec)) return desktop;
  return store::home_dir();
}

std::filesystem::path make_report(const store::Config& config,
                                  const std::optional<std::filesystem::path>& dest, int days) {
  const std::filesystem::path dir = dest ? *dest : default_report_dir();
  // The name is exact to the minute, so a second report within the same minute replaces the first
  // when finish renames.
  const std::filesystem::path path =
      dir / store::u8path("Telvane_문제보고_" + local_stamp("%Y%m%d_%H%M") + ".zip");
  const auto secrets = report_secrets(config);

  std::string info;
  for (const auto& line : report_info_lines(config)) {
    if (!info.empty()) info += '\n';
    info += line;
  }

  ZipWriter zip(path);
  zip.add("정보.txt", hide_values(std::move(info), secrets));
  zip.add("설정.txt", hide_values(masked_env(config.env_path), secrets));

  std::error_code ec;
  if (std::filesystem::is_directory(config.log_dir, ec)) {
    // The clock of file_time_type is used because last_write_time is measured on it; days = 7
    // keeps logs written in the last 168 hours.
    const auto cutoff = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24) * days;
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(config.log_dir)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".log") continue;
      if (entry.last_write_time() < cutoff) continue;
      logs.push_back(entry.path());
    }
    std::sort(logs.begin(), logs.end());
    for (const auto& log : logs) {
      // A log that cannot be read throws, and leaving the function lets ZipWriter remove the
      // unfinished archive.
      const std::string text = read_all(log);
      zip.add("logs/" + store::path_text(log.filename()),
              hide_values(mask_personal(last_chars(text, kMaxLogChars)), secrets));
    }
  }
  zip.finish();
  return path;
}

}  // namespace telvane::ops
