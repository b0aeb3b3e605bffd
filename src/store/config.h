#pragma once
// The configuration record: every setting, read once per process from the settings file,
// the environment and the credential store.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace telvane::store {

inline constexpr std::string_view KEYRING_MARK = "@keyring";
inline constexpr std::string_view CREDENTIAL_SERVICE = "Telvane";

// Keys that save_settings moves into the credential store.
inline constexpr std::array<std::string_view, 8> SECRET_KEYS = {
    "NAVER_CLIENT_ID",   "NAVER_CLIENT_SECRET", "SERPER_API_KEY", "NTS_SERVICE_KEY",
    "ANTHROPIC_API_KEY", "TELEGRAM_BOT_TOKEN",  "SMTP_PASSWORD",  "JUDGE_CLIENT_TOKEN"};

bool is_secret_key(std::string_view key);

// Default service addresses.
inline constexpr std::string_view DEFAULT_NAVER_BASE_URL = "https://naverapihub.apigw.ntruss.com";
inline constexpr std::string_view DEFAULT_JUDGE_SERVER_URL = "https://judge.telvane.co.kr";
inline constexpr std::string_view DEFAULT_SERPER_BASE_URL = "https://google.serper.dev";
inline constexpr std::string_view DEFAULT_NTS_BASE_URL = "https://api.odcloud.kr";
inline constexpr std::string_view DEFAULT_ANTHROPIC_BASE_URL = "https://api.anthropic.com";
inline constexpr std::string_view DEFAULT_TELEGRAM_BASE_URL = "https://api.telegram.org";
inline constexpr std::string_view DEFAULT_PLAY_BASE_URL = "https://play.google.com";
inline constexpr std::string_view DEFAULT_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/126.0 Safari/537.36 Telvane/1.0";
inline constexpr std::string_view DEFAULT_CLAUDE_MODEL = "claude-haiku-5-5";
// Sites whose search results say nothing about a company's own number.
inline constexpr std::array<std::string_view, 12> DEFAULT_NOISE_DOMAINS = {
    "youtube.com", "instagram.com", "facebook.com", "twitter.com", "x.com",         "tiktok.com",
    "namu.wiki",   "wikipedia.org", "coupang.com",  "11st.co.kr",  "gmarket.co.kr", "auction.co.kr"};

struct Config {
  // Folders (relative settings are taken relative to the per-user folder).
  std::filesystem::path input_dir;
  std::filesystem::path output_dir;
  std::filesystem::path public_dir;
  std::filesystem::path data_dir;
  std::filesystem::path log_dir;
  std::filesystem::path db_path;  // {data_dir}/companies.db

  std::string naver_client_id;
  std::string naver_client_secret;
  std::string naver_base_url{DEFAULT_NAVER_BASE_URL};
  int naver_rps = 10;

  std::string anthropic_api_key;
  std::string anthropic_base_url{DEFAULT_ANTHROPIC_BASE_URL};
  std::string claude_model{DEFAULT_CLAUDE_MODEL};
  int claude_max_tokens = 800;

  int daily_light_limit = 1000;
  int max_detail_per_run = 200;
  int light_workers = 4;
  int detail_workers = 3;
  int max_pages_per_company = 3;

  int recheck_new_days = 30;
  int recheck_mid_days = 60;
  int recheck_old_days = 90;
  int new_period_days = 180;
  int mid_period_days = 730;
  int recheck_found_days = 365;

  bool review_homepage = false;
  bool risk_check = true;
  bool ai_skip_no_phone = false;
  bool ai_trim = false;

  std::string judge_mode = "server";  // "server" or anything else: judged on this PC
  std::string judge_server_url{DEFAULT_JUDGE_SERVER_URL};
  std::string judge_client_token;  // bearer token for the judging server (secret)
  int judge_timeout = 90;

  bool closed_sheet = false;
  bool show_partial = false;
  double fetch_interval = 1.0;
  bool show_ceo = true;

  std::string my_company;
  std::string my_name;
  std::string call_purpose;
  std::string call_script;
  std::string user_agent{DEFAULT_USER_AGENT};
  std::string feedback = "ask";  // "ask", "always" or "never"

  int verify_days = 30;
  int verify_per_run = 100;
  bool notify_only_new = true;
  bool notify_toast = false;
  int recheck_period_days = 0;
  bool show_call_helper = false;
  std::vector<std::string> notify_emails;

  std::string telegram_bot_token;
  std::string telegram_chat_id;
  std::string telegram_base_url{DEFAULT_TELEGRAM_BASE_URL};
  std::string smtp_host;
  int smtp_port = 587;
  std::string smtp_user;
  std::string smtp_password;
  std::string mail_to;

  std::string nts_service_key;
  std::string nts_base_url{DEFAULT_NTS_BASE_URL};
  std::string serper_api_key;
  std::string serper_base_url{DEFAULT_SERPER_BASE_URL};
  int google_max_per_run = 2000;
  bool google_resolve = false;
  int google_resolve_wait = 35;

  int search_min_days = 30;
  int requeue_min_days = 30;
  bool play_enabled = true;
  bool play_search = true;
  std::string play_base_url{DEFAULT_PLAY_BASE_URL};
  int nts_recheck_days = 180;
  std::vector<std::string> noise_domains;

  std::filesystem::path env_path;  // the settings file this record was read from

  // Missing required settings, one message line each; empty when the programs can run.
  std::vector<std::string> missing_required() const;
  bool play_review_on() const { return play_enabled; }
};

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
