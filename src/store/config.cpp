/*
 * Fills a Config by walking SETTINGS in table order: a key's text comes from the environment, the
 * settings file or its default, and is then parsed as its entry says. The constructor makes this
 * walk over an empty Lookup, so every record starts from the table's defaults; load_config repeats
 * it over that record with the real sources and the folders. The table is checked at compile time,
 * and the run-time code leans on that: std::get and the lookup of a followed key are not tested
 * again.
 */
#include "store/config.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "store/paths.h"
#include "store/settings_store.h"
#include "util/env.h"
#include "util/errors.h"
#include "util/text_util.h"

namespace telvane::store {
namespace {

using util::lower_ascii;
using util::trim;

// Each kind of reading fits exactly one type of field.
constexpr bool read_fits_field(const SettingKey& s) {
  // There is no default label: a new SettingRead left without a case ends at the return false
  // below, and the static_assert then stops the build.
  switch (s.read) {
    case SettingRead::Text:
    case SettingRead::Word:
      return std::holds_alternative<std::string Config::*>(s.field);
    case SettingRead::Whole:
      return std::holds_alternative<int Config::*>(s.field);
    case SettingRead::Decimal:
      return std::holds_alternative<double Config::*>(s.field);
    case SettingRead::Switch:
      return std::holds_alternative<bool Config::*>(s.field);
    case SettingRead::Folder:
    case SettingRead::WorkFolder:
      return std::holds_alternative<std::filesystem::path Config::*>(s.field);
    case SettingRead::DomainList:
    case SettingRead::ListItem:
      return std::holds_alternative<std::vector<std::string> Config::*>(s.field);
    case SettingRead::Place:
      return std::holds_alternative<JudgingPlace Config::*>(s.field);
  }
  return false;
}

constexpr bool table_is_sound() {
  for (std::size_t i = 0; i < std::size(SETTINGS); ++i) {
    const SettingKey& s = SETTINGS[i];
    if (!read_fits_field(s)) return false;
    // Secrets are texts: they are masked and kept in the credential store as they are.
    if (s.secret && s.read != SettingRead::Text) return false;
    for (std::size_t j = 0; j < i; ++j)
      if (SETTINGS[j].key == s.key) return false;
    // A key read from another comes after it.
    if (!s.fallback_key.empty()) {
      const SettingKey* from = find_setting(s.fallback_key);
      // Both pointers lie in SETTINGS, so they compare by table position. Refusing a key that
      // follows itself or a later one also guarantees that the recursion in looked_up ends.
      if (!from || from >= &s) return false;
    }
  }
  return true;
}
static_assert(
    table_is_sound(),
    "every settings key once, read into a field of its type, after the key it follows; secrets are texts");

[[noreturn]] void throw_not_number(std::string_view key, const std::string& value) {
  throw util::OrderlyStop(fmt::format("[설정 오류] {} 값은 숫자여야 합니다: '{}'", key, value));
}

int parse_int(std::string_view key, const std::string& value) {
  std::string_view v = trim(value);
  size_t i = 0;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  // Starts out false for a blank value or a lone sign, so both are refused like any text with a
  // non-digit in it.
  bool digits = i < v.size();
  for (size_t j = i; j < v.size(); ++j) digits = digits && v[j] >= '0' && v[j] <= '9';
  if (!digits) throw_not_number(key, value);
  // strtoll reports overflow only through errno and never clears it, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  std::string s(v);
  long long n = std::strtoll(s.c_str(), nullptr, 10);
  // The second test is for values that fit a long long but not an int, such as 3000000000.
  if (errno == ERANGE || n > INT32_MAX || n < INT32_MIN) throw_not_number(key, value);
  return static_cast<int>(n);
}

double parse_decimal(std::string_view key, const std::string& value) {
  std::string s(trim(value));
  char* end = nullptr;
  errno = 0;
  double d = std::strtod(s.c_str(), &end);
  // strtod also takes "inf", "nan" and hex; a settings number is plain decimal.
  bool plain = !s.empty() && s.find_first_not_of("+-.0123456789eE") == std::string::npos;
  // The character test lets "1.2.3" through; strtod stops after "1.2", so end falls short of the
  // text's end and the value is refused. ERANGE refuses numbers such as 1e999.
  if (!plain || end != s.c_str() + s.size() || errno == ERANGE) throw_not_number(key, value);
  return d;
}

// A number inside the key's range; outside it either a settings error or the nearer bound
// (a lowered number noted for the day log).
double into_range(Config& c, const SettingKey& s, double n, const std::string& written) {
  // Whole numbers pass through here as doubles too. A double holds every 32-bit int exactly, so
  // the cast back in read_setting loses nothing.
  const double low = s.at_least, high = s.at_most;
  if (n >= low && n <= high) return n;
  // INT_MAX and INT_MIN mark an open end, which is left out of the message; NAVER_RPS, bounded on
  // both sides, reads 0~100.
  const std::string range = s.at_most == INT_MAX    ? fmt::format("{} 이상", s.at_least)
                            : s.at_least == INT_MIN ? fmt::format("{} 이하", s.at_most)
                                                    : fmt::format("{}~{}", s.at_least, s.at_most);
  if (s.outside_is_error)
    throw util::OrderlyStop(fmt::format("[설정 오류] {} 값은 {}이어야 합니다: '{}'", s.key, range, written));
  // Raising to the floor is the long-standing silent rule; lowering is noted.
  if (n < low) return low;
  // For example, NAVER_RPS=500 becomes 100 and leaves a note, while LIGHT_WORKERS=0 became 1 above
  // without one. SMTP_PORT=70000 has already stopped the command.
  const double used = high;
  c.notes.push_back(fmt::format("[설정] {} 값 '{}'은(는) 허용 범위({}) 밖이라 {}(으)로 씁니다.", s.key,
                                std::string(trim(written)), range, used));
  return used;
}

bool switch_on(std::string_view text) {
  std::string v = lower_ascii(trim(text));
  return v == "1" || v == "true" || v == "yes" || v == "y" || v == "on" || v == "예";
}

std::vector<std::string> split_domains(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The <= gives even an empty text one round, whose blank piece is dropped. "X.com, ,b.kr" yields
  // x.com and b.kr.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string piece = lower_ascii(trim(text.substr(start, comma - start)));
    if (!piece.empty()) out.push_back(std::move(piece));
    // After the last piece comma equals the text's size, so start moves one past it and the loop
    // ends.
    start = comma + 1;
  }
  return out;
}

// Where a key's text comes from: the environment (even when empty), else the file; nothing
// when neither has it. A record that is not loaded looks nowhere.
class Lookup {
 public:
  Lookup() = default;
  explicit Lookup(std::map<std::string, std::string> file) : environment_(true), file_(std::move(file)) {}

  std::optional<std::string> written(std::string_view key) const {
    // The copy serves both lookups: env_value is handed a C string, which a string_view need not
    // be, and this map cannot be searched by a view.
    const std::string name(key);
    if (environment_)
      if (auto env = util::env_value(name.c_str())) return env;
    if (auto it = file_.find(name); it != file_.end()) return it->second;
    return std::nullopt;
  }

 private:
  // False only in a default-constructed Lookup, so that Config() gives the table's defaults
  // whatever the process environment holds.
  bool environment_ = false;
  std::map<std::string, std::string> file_;
};

// Where folder values are taken from; only a loaded record has one.
struct Folders {
  std::filesystem::path home;
  bool installed = false;
  // Stays empty unless installed is true; work_folder_value uses it only in that case.
  std::filesystem::path work_dir;
};

// The text of a key as written ("@keyring" exchanged for the stored entry), else its default:
// the text of the key it follows, if any.
std::string looked_up(const Lookup& l, const SettingKey& s) {
  if (auto w = l.written(s.key)) return resolve(*w, s.key);
  // The followed key hands over its text, not its finished field: with SEARCH_MIN_DAYS=20 an
  // absent REQUEUE_MIN_DAYS also reads 20, then is held to its own range.
  if (!s.fallback_key.empty()) return looked_up(l, *find_setting(s.fallback_key));
  return std::string(s.fallback);
}

// Reads one key into its field. Without `folders` the folder keys are left alone.
void read_setting(Config& c, const SettingKey& s, const Lookup& l, const Folders* folders) {
  const bool present = l.written(s.key).has_value();
  const std::string value = looked_up(l, s);
  switch (s.read) {
    case SettingRead::Text:
      c.*std::get<std::string Config::*>(s.field) = value;
      break;
    case SettingRead::Word: {
      // " Always " becomes "always"; for FEEDBACK an unlisted word such as "sometimes" falls back
      // to "ask" without an error or a note.
      std::string word = lower_ascii(trim(value));
      if (!s.choices.empty() && std::find(s.choices.begin(), s.choices.end(), word) == s.choices.end())
        word = std::string(s.fallback);
      c.*std::get<std::string Config::*>(s.field) = std::move(word);
      break;
    }
    case SettingRead::Whole: {
      // A blank JUDGE_TIMEOUT is read as "90"; a blank NAVER_RPS, which lacks the flag, reaches
      // parse_int and stops the command.
      const bool use_default = s.empty_means_default && trim(value).empty();
      const int n = parse_int(s.key, use_default ? std::string(s.fallback) : value);
      c.*std::get<int Config::*>(s.field) = static_cast<int>(into_range(c, s, n, value));
      break;
    }
    case SettingRead::Decimal: {
      const bool use_default = s.empty_means_default && trim(value).empty();
      const double d = parse_decimal(s.key, use_default ? std::string(s.fallback) : value);
      c.*std::get<double Config::*>(s.field) = into_range(c, s, d, value);
      break;
    }
    case SettingRead::Switch:
      // The default counts only when the key is absent. A key that is present but blank is off,
      // even RISK_CHECK, whose default is true.
      c.*std::get<bool Config::*>(s.field) = switch_on(present ? value : s.fallback);
      break;
    case SettingRead::Folder:
      if (folders) {
        std::filesystem::path p = u8path(trim(value));
        c.*std::get<std::filesystem::path Config::*>(s.field) = p.is_absolute() ? p : folders->home / p;
      }
      break;
    case SettingRead::WorkFolder:
      if (folders)
        c.*std::get<std::filesystem::path Config::*>(s.field) = detail::work_folder_value(
            value, s.fallback, s.work_name, folders->installed, folders->home, folders->work_dir);
      break;
    case SettingRead::DomainList:
      c.*std::get<std::vector<std::string> Config::*>(s.field) = split_domains(value);
      break;
    case SettingRead::ListItem:
      // Appends instead of assigning. load_config reads over a record the constructor has already
      // filled, so a non-blank default for such a key would stay in the list beside the written
      // value.
      if (std::string item(trim(value)); !item.empty())
        (c.*std::get<std::vector<std::string> Config::*>(s.field)).push_back(std::move(item));
      break;
    // Until its own entry is read, the API key field still holds the constructor's empty default.
    // With JUDGE_MODE placed above it, the place would be chosen as if no key were set.
    case SettingRead::Place:
      // ANTHROPIC_API_KEY comes earlier in the table.
      c.*std::get<JudgingPlace Config::*>(s.field) =
          judging_place_of_setting(value, !c.anthropic_api_key.empty());
      break;
  }
}

}  // namespace

namespace detail {

std::filesystem::path work_folder_value(std::string_view written_value, std::string_view old_default,
                                        std::string_view new_name, bool installed,
                                        const std::filesystem::path& home,
                                        const std::filesystem::path& work_dir) {
  std::string_view written = trim(written_value);
  if (installed) {
    // Dots and slashes at both ends are dropped for the comparison only: "./Output/" compares as
    // "output", and "./" counts as empty. The path built further down uses the text as written.
    // old_default has to be lower case to match.
    std::string_view core = written;
    auto strip = [](char c) { return c == '.' || c == '/' || c == '\\'; };
    while (!core.empty() && strip(core.front())) core.remove_prefix(1);
    while (!core.empty() && strip(core.back())) core.remove_suffix(1);
    std::string low = lower_ascii(core);
    if (low.empty() || low == old_default) return work_dir / u8path(new_name);
  }
  std::filesystem::path p = u8path(written);
  return p.is_absolute() ? p : home / p;
}

}  // namespace detail

Config::Config() {
  // With nothing written anywhere, looked_up never reaches resolve, so building a plain Config
  // does not ask for stored secrets. The null folders leave the folder fields empty.
  const Lookup nothing;
  for (const auto& s : SETTINGS) read_setting(*this, s, nothing, nullptr);
}

bool is_secret_key(std::string_view key) {
  const SettingKey* s = find_setting(key);
  return s && s->secret;
}

std::vector<std::string> Config::missing_required() const {
  std::vector<std::string> missing;
  if (naver_client_id.empty() || naver_client_secret.empty())
    missing.emplace_back("네이버 검색 키 (설정 마법사 1단계 '네이버 검색 키'에서 입력)");
  // The Claude key is asked for unless judging is done by the server.
  if (judge_mode != JudgingPlace::server && anthropic_api_key.empty())
    missing.emplace_back("ANTHROPIC_API_KEY (Claude API 키)");
  return missing;
}

Config load_config() { return load_config(home_dir() / ".env"); }

Config load_config(const std::filesystem::path& env_path) {
  std::error_code ec;
  // The error_code form keeps a missing or unreachable path from throwing here; only a real folder
  // in the file's place stops the command.
  if (std::filesystem::is_directory(env_path, ec))
    throw util::OrderlyStop(
        fmt::format("[설정 오류] 설정 파일 자리({})에 같은 이름의 폴더가 있습니다. 그 폴더를 다른 곳으로 "
                    "옮기거나 이름을 바꾼 뒤 "
                    "다시 실행하세요.",
                    env_path.string()));
  Folders folders;
  folders.home = home_dir();
  folders.installed = installed_layout();
  if (folders.installed) folders.work_dir = default_work_dir();
  const Lookup l(read_env_file(env_path));

  Config c;
  for (const auto& s : SETTINGS) read_setting(c, s, l, &folders);
  // These two fields have no settings key. db_path has to wait for the loop, which sets data_dir.
  c.db_path = c.data_dir / "companies.db";
  c.env_path = env_path;
  return c;
}

// Needs a record from load_config, since a plain Config has empty folder fields. Folders that
// already exist are left as they are; a failure to create one throws.
void ensure_dirs(const Config& config) {
  for (const auto& dir :
       {config.input_dir, config.output_dir, config.public_dir, config.data_dir, config.log_dir,
        config.input_dir / u8path("처리완료"), config.public_dir / u8path("처리완료")})
    std::filesystem::create_directories(dir);
}

}  // namespace telvane::store
