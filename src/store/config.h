#pragma once
// The configuration record and the one table of settings keys it is read by: every key with
// its default (as written in the settings file), how its text is read, its lower bound and
// whether it is a secret. Config's defaults, load_config, SECRET_KEYS and the masking of
// secrets all come from that table.
#include <array>
#include <climits>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/judging_place.h"

namespace telvane::store {

inline constexpr std::string_view KEYRING_MARK = "@keyring";
inline constexpr std::string_view CREDENTIAL_SERVICE = "Telvane";

// Default service addresses (the clients take them as their own defaults too).
inline constexpr std::string_view DEFAULT_NAVER_BASE_URL = "https://naverapihub.apigw.ntruss.com";
inline constexpr std::string_view DEFAULT_JUDGE_SERVER_URL = "https://judge.telvane.co.kr";
inline constexpr std::string_view DEFAULT_SERPER_BASE_URL = "https://google.serper.dev";
inline constexpr std::string_view DEFAULT_NTS_BASE_URL = "https://api.odcloud.kr";
inline constexpr std::string_view DEFAULT_ANTHROPIC_BASE_URL = "https://api.anthropic.com";
inline constexpr std::string_view DEFAULT_TELEGRAM_BASE_URL = "https://api.telegram.org";
inline constexpr std::string_view DEFAULT_PLAY_BASE_URL = "https://play.google.com";

// Every field without a settings key of its own is filled from the settings table by the
// constructor; the braces below only keep a field defined until then.
struct Config {
  Config();

  // Folders (relative settings are taken relative to the per-user folder). They stay empty in
  // a record that was not loaded: only load_config knows the per-user folder.
  std::filesystem::path input_dir;
  std::filesystem::path output_dir;
  std::filesystem::path public_dir;
  std::filesystem::path data_dir;
  std::filesystem::path log_dir;
  std::filesystem::path db_path;  // {data_dir}/companies.db

  std::string naver_client_id;
  std::string naver_client_secret;
  std::string naver_base_url;
  int naver_rps{};

  std::string anthropic_api_key;
  std::string anthropic_base_url;
  std::string claude_model;
  int claude_max_tokens{};

  int daily_light_limit{};
  int max_detail_per_run{};
  int light_workers{};
  int detail_workers{};
  int max_pages_per_company{};

  int recheck_new_days{};
  int recheck_mid_days{};
  int recheck_old_days{};
  int new_period_days{};
  int mid_period_days{};
  int recheck_found_days{};

  bool review_homepage{};
  bool risk_check{};
  bool ai_skip_no_phone{};
  bool ai_trim{};

  JudgingPlace judge_mode{};
  std::string judge_server_url;
  std::string judge_client_token;  // bearer token for the judging server (secret)
  int judge_timeout{};

  bool closed_sheet{};
  bool show_partial{};
  double fetch_interval{};
  bool fetch_allow_private{};  // pages on loopback and private addresses may be read (test worlds)
  bool show_ceo = true;        // no settings key: always shown

  std::string my_company;
  std::string my_name;
  std::string call_purpose;
  std::string call_script;
  std::string user_agent;
  std::string feedback;  // "ask", "always" or "never"

  int verify_days{};
  int verify_per_run{};
  bool notify_only_new{};
  bool notify_toast{};
  int recheck_period_days{};
  bool show_call_helper{};
  std::vector<std::string> notify_emails;

  std::string telegram_bot_token;
  std::string telegram_chat_id;
  std::string telegram_base_url;
  std::string smtp_host;
  int smtp_port{};
  std::string smtp_user;
  std::string smtp_password;
  std::string mail_to;

  std::string nts_service_key;
  std::string nts_base_url;
  std::string serper_api_key;
  std::string serper_base_url;
  int google_max_per_run{};
  bool google_resolve{};
  int google_resolve_wait{};

  int search_min_days{};
  int requeue_min_days{};
  bool play_enabled{};
  bool play_search{};
  std::string play_base_url;
  int nts_recheck_days{};
  std::vector<std::string> noise_domains;

  std::filesystem::path env_path;  // the settings file this record was read from
  // One line per number setting taken outside its range and moved into it, for the day log.
  std::vector<std::string> notes;

  // Missing required settings, one message line each; empty when the programs can run.
  std::vector<std::string> missing_required() const;
  bool play_review_on() const { return play_enabled; }
};

// How the looked-up text of a key becomes its field.
enum class SettingRead {
  Text,        // as looked up
  Word,        // trimmed and lower-cased
  Whole,       // a whole number, else "[설정 오류] …" stops the command
  Decimal,     // a decimal number, else the same stop
  Switch,      // 1/true/yes/y/on/예 (any case) is on, anything else off; the default only when absent
  Folder,      // relative to the per-user folder
  WorkFolder,  // a Folder whose old default means the work folder in the installed program
  DomainList,  // comma-separated, each piece trimmed and lower-cased, empty pieces dropped
  ListItem,    // appended to its list when not blank (several keys fill one list)
  Place,       // the judging place (judging_place_of_setting); empty follows the AI judge's key
};

using SettingField =
    std::variant<std::string Config::*, int Config::*, bool Config::*, double Config::*,
                 std::filesystem::path Config::*, std::vector<std::string> Config::*, JudgingPlace Config::*>;

struct SettingKey {
  std::string_view key = {};
  std::string_view fallback = {};  // the default, as it would be written in the file
  SettingRead read = SettingRead::Text;
  SettingField field = {};
  bool secret = false;                             // kept in the credential store by save_settings
  int at_least = INT_MIN;                          // numbers below are raised to it
  int at_most = INT_MAX;                           // numbers above are lowered to it (with a note)
  bool outside_is_error = false;                   // outside the range: a settings error, no clamp
  bool empty_means_default = false;                // an empty number is the default, not an error
  std::string_view fallback_key = {};              // absent: that key's text as written is the default
  std::span<const std::string_view> choices = {};  // Word: any other value is the default
  std::string_view work_name = {};                 // WorkFolder: its name in the work folder
};

inline constexpr std::string_view FEEDBACK_CHOICES[] = {"ask", "always", "never"};

// Table order is reading order: a key whose value is derived from another comes after it.
// clang-format off
inline constexpr SettingKey SETTINGS[] = {
    {.key = "INPUT_DIR", .fallback = "input", .read = SettingRead::WorkFolder, .field = &Config::input_dir,
     .work_name = "명단"},
    {.key = "OUTPUT_DIR", .fallback = "output", .read = SettingRead::WorkFolder, .field = &Config::output_dir,
     .work_name = "결과"},
    {.key = "PUBLIC_DATA_DIR", .fallback = "public_data", .read = SettingRead::Folder, .field = &Config::public_dir},
    {.key = "DATA_DIR", .fallback = "data", .read = SettingRead::Folder, .field = &Config::data_dir},
    {.key = "LOG_DIR", .fallback = "logs", .read = SettingRead::Folder, .field = &Config::log_dir},

    {.key = "NAVER_CLIENT_ID", .field = &Config::naver_client_id, .secret = true},
    {.key = "NAVER_CLIENT_SECRET", .field = &Config::naver_client_secret, .secret = true},
    {.key = "NAVER_BASE_URL", .fallback = DEFAULT_NAVER_BASE_URL, .field = &Config::naver_base_url},
    {.key = "NAVER_RPS", .fallback = "10", .read = SettingRead::Whole, .field = &Config::naver_rps, .at_least = 0, .at_most = 100},

    {.key = "ANTHROPIC_API_KEY", .field = &Config::anthropic_api_key, .secret = true},
    {.key = "ANTHROPIC_BASE_URL", .fallback = DEFAULT_ANTHROPIC_BASE_URL, .field = &Config::anthropic_base_url},
    {.key = "CLAUDE_MODEL", .fallback = "claude-haiku-5-5", .field = &Config::claude_model},
    {.key = "CLAUDE_MAX_TOKENS", .fallback = "800", .read = SettingRead::Whole, .field = &Config::claude_max_tokens, .at_least = 1, .at_most = 64000},

    {.key = "DAILY_LIGHT_LIMIT", .fallback = "1000", .read = SettingRead::Whole, .field = &Config::daily_light_limit, .at_least = 0, .at_most = 1000000},
    {.key = "MAX_DETAIL_PER_RUN",
     .fallback = "200", .read = SettingRead::Whole, .field = &Config::max_detail_per_run, .at_least = 0, .at_most = 100000},
    {.key = "LIGHT_WORKERS", .fallback = "4", .read = SettingRead::Whole, .field = &Config::light_workers, .at_least = 1, .at_most = 32},
    {.key = "DETAIL_WORKERS", .fallback = "3", .read = SettingRead::Whole, .field = &Config::detail_workers, .at_least = 1, .at_most = 32},
    {.key = "MAX_PAGES_PER_COMPANY",
     .fallback = "3", .read = SettingRead::Whole, .field = &Config::max_pages_per_company, .at_least = 0, .at_most = 20},

    {.key = "RECHECK_NEW_DAYS", .fallback = "30", .read = SettingRead::Whole, .field = &Config::recheck_new_days, .at_least = 1, .at_most = 3650},
    {.key = "RECHECK_MID_DAYS", .fallback = "60", .read = SettingRead::Whole, .field = &Config::recheck_mid_days, .at_least = 1, .at_most = 3650},
    {.key = "RECHECK_OLD_DAYS", .fallback = "90", .read = SettingRead::Whole, .field = &Config::recheck_old_days, .at_least = 1, .at_most = 3650},
    {.key = "NEW_PERIOD_DAYS", .fallback = "180", .read = SettingRead::Whole, .field = &Config::new_period_days, .at_least = 0, .at_most = 36500},
    {.key = "MID_PERIOD_DAYS", .fallback = "730", .read = SettingRead::Whole, .field = &Config::mid_period_days, .at_least = 0, .at_most = 36500},
    {.key = "RECHECK_FOUND_DAYS",
     .fallback = "365", .read = SettingRead::Whole, .field = &Config::recheck_found_days, .at_least = -1, .at_most = 3650},

    {.key = "REVIEW_HOMEPAGE", .fallback = "false", .read = SettingRead::Switch, .field = &Config::review_homepage},
    {.key = "RISK_CHECK", .fallback = "true", .read = SettingRead::Switch, .field = &Config::risk_check},
    {.key = "AI_SKIP_NO_PHONE", .fallback = "false", .read = SettingRead::Switch, .field = &Config::ai_skip_no_phone},
    {.key = "AI_TRIM", .fallback = "false", .read = SettingRead::Switch, .field = &Config::ai_trim},

    {.key = "JUDGE_MODE", .read = SettingRead::Place, .field = &Config::judge_mode},
    {.key = "JUDGE_SERVER_URL", .fallback = DEFAULT_JUDGE_SERVER_URL, .field = &Config::judge_server_url},
    {.key = "JUDGE_CLIENT_TOKEN", .field = &Config::judge_client_token, .secret = true},
    {.key = "JUDGE_TIMEOUT", .fallback = "90", .read = SettingRead::Whole, .field = &Config::judge_timeout, .at_least = 1, .at_most = 3600,
     .empty_means_default = true},

    {.key = "CLOSED_SHEET", .fallback = "false", .read = SettingRead::Switch, .field = &Config::closed_sheet},
    {.key = "SHOW_PARTIAL", .fallback = "false", .read = SettingRead::Switch, .field = &Config::show_partial},
    {.key = "FETCH_INTERVAL", .fallback = "1", .read = SettingRead::Decimal, .field = &Config::fetch_interval,
     .at_least = 1, .at_most = 60, .empty_means_default = true},
    {.key = "FETCH_ALLOW_PRIVATE",
     .fallback = "false", .read = SettingRead::Switch, .field = &Config::fetch_allow_private},

    {.key = "MY_COMPANY", .field = &Config::my_company},
    {.key = "MY_NAME", .field = &Config::my_name},
    {.key = "CALL_PURPOSE", .field = &Config::call_purpose},
    {.key = "CALL_SCRIPT", .field = &Config::call_script},
    {.key = "USER_AGENT",
     .fallback = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                 "Chrome/126.0 Safari/537.36 Telvane/1.0",
     .field = &Config::user_agent},
    {.key = "FEEDBACK", .fallback = "ask", .read = SettingRead::Word, .field = &Config::feedback,
     .choices = FEEDBACK_CHOICES},

    {.key = "VERIFY_DAYS", .fallback = "30", .read = SettingRead::Whole, .field = &Config::verify_days,
     .at_least = 7, .at_most = 3650},
    {.key = "VERIFY_PER_RUN", .fallback = "100", .read = SettingRead::Whole, .field = &Config::verify_per_run, .at_least = 0, .at_most = 100000},
    {.key = "NOTIFY_ONLY_NEW", .fallback = "true", .read = SettingRead::Switch, .field = &Config::notify_only_new},
    {.key = "NOTIFY_TOAST", .fallback = "false", .read = SettingRead::Switch, .field = &Config::notify_toast},
    {.key = "RECHECK_PERIOD_DAYS",
     .fallback = "0", .read = SettingRead::Whole, .field = &Config::recheck_period_days, .at_least = -1, .at_most = 3650},
    {.key = "SHOW_CALL_HELPER", .fallback = "false", .read = SettingRead::Switch, .field = &Config::show_call_helper},
    {.key = "NOTIFY_EMAIL", .read = SettingRead::ListItem, .field = &Config::notify_emails},
    {.key = "NOTIFY_EMAIL2", .read = SettingRead::ListItem, .field = &Config::notify_emails},

    {.key = "TELEGRAM_BOT_TOKEN", .field = &Config::telegram_bot_token, .secret = true},
    {.key = "TELEGRAM_CHAT_ID", .field = &Config::telegram_chat_id},
    {.key = "TELEGRAM_BASE_URL", .fallback = DEFAULT_TELEGRAM_BASE_URL, .field = &Config::telegram_base_url},
    {.key = "SMTP_HOST", .field = &Config::smtp_host},
    {.key = "SMTP_PORT", .fallback = "587", .read = SettingRead::Whole, .field = &Config::smtp_port, .at_least = 1, .at_most = 65535, .outside_is_error = true},
    {.key = "SMTP_USER", .field = &Config::smtp_user},
    {.key = "SMTP_PASSWORD", .field = &Config::smtp_password, .secret = true},
    {.key = "MAIL_TO", .field = &Config::mail_to},

    {.key = "NTS_SERVICE_KEY", .field = &Config::nts_service_key, .secret = true},
    {.key = "NTS_BASE_URL", .fallback = DEFAULT_NTS_BASE_URL, .field = &Config::nts_base_url},
    {.key = "SERPER_API_KEY", .field = &Config::serper_api_key, .secret = true},
    {.key = "SERPER_BASE_URL", .fallback = DEFAULT_SERPER_BASE_URL, .field = &Config::serper_base_url},
    {.key = "GOOGLE_MAX_PER_RUN",
     .fallback = "2000", .read = SettingRead::Whole, .field = &Config::google_max_per_run, .at_least = 0, .at_most = 100000},
    {.key = "GOOGLE_RESOLVE", .fallback = "false", .read = SettingRead::Switch, .field = &Config::google_resolve},
    {.key = "GOOGLE_RESOLVE_WAIT",
     .fallback = "35", .read = SettingRead::Whole, .field = &Config::google_resolve_wait, .at_least = 0, .at_most = 600},

    {.key = "SEARCH_MIN_DAYS", .fallback = "30", .read = SettingRead::Whole, .field = &Config::search_min_days,
     .at_least = 14, .at_most = 3650},
    {.key = "REQUEUE_MIN_DAYS", .read = SettingRead::Whole, .field = &Config::requeue_min_days,
     .at_least = 14, .at_most = 3650, .fallback_key = "SEARCH_MIN_DAYS"},
    {.key = "PLAY_STORE", .fallback = "true", .read = SettingRead::Switch, .field = &Config::play_enabled},
    {.key = "PLAY_SEARCH", .fallback = "true", .read = SettingRead::Switch, .field = &Config::play_search},
    {.key = "PLAY_BASE_URL", .fallback = DEFAULT_PLAY_BASE_URL, .field = &Config::play_base_url},
    {.key = "NTS_RECHECK_DAYS", .fallback = "180", .read = SettingRead::Whole, .field = &Config::nts_recheck_days, .at_least = 1, .at_most = 3650},
    // Sites whose search results say nothing about a company's own number.
    {.key = "NOISE_DOMAINS",
     .fallback = "youtube.com,instagram.com,facebook.com,twitter.com,x.com,tiktok.com,"
                 "namu.wiki,wikipedia.org,coupang.com,11st.co.kr,gmarket.co.kr,auction.co.kr",
     .read = SettingRead::DomainList, .field = &Config::noise_domains},
};
// clang-format on

// The table entry of a key, or nullptr.
constexpr const SettingKey* find_setting(std::string_view key) {
  for (const auto& s : SETTINGS)
    if (s.key == key) return &s;
  return nullptr;
}

// The default of a number key, for code below app that offers the same default of its own.
// A key that is no number, or whose default is not a plain whole number, does not compile.
consteval int default_whole(std::string_view key) {
  const SettingKey* s = find_setting(key);
  if (!s || (s->read != SettingRead::Whole && s->read != SettingRead::Decimal) || s->fallback.empty())
    throw "not a number setting with a default of its own";
  int n = 0;
  for (char c : s->fallback) {
    if (c < '0' || c > '9') throw "not a plain whole number";
    n = n * 10 + (c - '0');
  }
  return n;
}

namespace detail {
constexpr std::size_t secret_count() {
  std::size_t n = 0;
  for (const auto& s : SETTINGS) n += s.secret ? 1 : 0;
  return n;
}
}  // namespace detail

// Keys that save_settings moves into the credential store, in table order.
inline constexpr auto SECRET_KEYS = [] {
  std::array<std::string_view, detail::secret_count()> keys{};
  std::size_t i = 0;
  for (const auto& s : SETTINGS)
    if (s.secret) keys[i++] = s.key;
  return keys;
}();

bool is_secret_key(std::string_view key);

// Reads {home_dir}/.env (or the given file; a missing file gives every default).
// Throws util::OrderlyStop with "[설정 오류] ..." for a number setting that does not parse.
Config load_config();
Config load_config(const std::filesystem::path& env_path);

namespace detail {
// INPUT_DIR / OUTPUT_DIR: in the installed program an empty value or the old default
// ("input", "./output/") means {work_dir}/{new_name}; other values are folder values.
std::filesystem::path work_folder_value(std::string_view written, std::string_view old_default,
                                        std::string_view new_name, bool installed,
                                        const std::filesystem::path& home,
                                        const std::filesystem::path& work_dir);
}  // namespace detail

// Creates every folder of the record (with missing parents) and the two "처리완료" subfolders.
void ensure_dirs(const Config& config);

}  // namespace telvane::store
