#include "store/config.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "store/paths.h"
#include "store/settings_store.h"
#include "store/text_util.h"
#include "util/errors.h"

namespace telvane::store {
namespace {

using detail::lower_ascii;
using detail::trim;

// Lookup of one key: the environment (even when empty), else the file, else the default;
// "@keyring" is then exchanged for the credential store's entry.
class Lookup {
 public:
  explicit Lookup(std::map<std::string, std::string> file) : file_(std::move(file)) {}

  bool present(const std::string& key) const { return std::getenv(key.c_str()) || file_.count(key); }

  std::string get(const std::string& key, std::string_view fallback = {}) const {
    std::string value;
    if (const char* env = std::getenv(key.c_str())) {
      value = env;
    } else if (auto it = file_.find(key); it != file_.end()) {
      value = it->second;
    } else {
      value = std::string(fallback);
    }
    return resolve(value, key);
  }

  std::string text(const std::string& key, std::string_view fallback = {}) const {
    return get(key, fallback);
  }

  int whole(const std::string& key, int fallback) const {
    return parse_int(key, get(key, std::to_string(fallback)));
  }

  bool flag(const std::string& key, bool fallback) const {
    if (!present(key)) return fallback;
    std::string v = lower_ascii(trim(get(key)));
    return v == "1" || v == "true" || v == "yes" || v == "y" || v == "on" || v == "예";
  }

  static int parse_int(const std::string& key, const std::string& value) {
    std::string_view v = trim(value);
    size_t i = 0;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    bool digits = i < v.size();
    for (size_t j = i; j < v.size(); ++j) digits = digits && v[j] >= '0' && v[j] <= '9';
    if (!digits) throw_not_number(key, value);
    errno = 0;
    std::string s(v);
    long long n = std::strtoll(s.c_str(), nullptr, 10);
    if (errno == ERANGE || n > INT32_MAX || n < INT32_MIN) throw_not_number(key, value);
    return static_cast<int>(n);
  }

  static double parse_decimal(const std::string& key, const std::string& value) {
    std::string s(trim(value));
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(s.c_str(), &end);
    // strtod also takes "inf", "nan" and hex; a settings number is plain decimal.
    bool plain = !s.empty() && s.find_first_not_of("+-.0123456789eE") == std::string::npos;
    if (!plain || end != s.c_str() + s.size() || errno == ERANGE) throw_not_number(key, value);
    return d;
  }

  [[noreturn]] static void throw_not_number(const std::string& key, const std::string& value) {
    throw util::OrderlyStop(fmt::format("[설정 오류] {} 값은 숫자여야 합니다: '{}'", key, value));
  }

 private:
  std::map<std::string, std::string> file_;
};

std::filesystem::path folder(const Lookup& l, const std::string& key, std::string_view fallback,
                             const std::filesystem::path& home) {
  std::filesystem::path p = u8path(trim(l.get(key, fallback)));
  return p.is_absolute() ? p : home / p;
}

std::filesystem::path work_folder(const Lookup& l, const std::string& key, std::string_view old_default,
                                  std::string_view new_name, const std::filesystem::path& home) {
  const bool installed = installed_layout();
  return detail::work_folder_value(l.get(key, old_default), old_default, new_name, installed, home,
                                   installed ? default_work_dir() : std::filesystem::path());
}

std::vector<std::string> split_domains(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string piece = lower_ascii(trim(text.substr(start, comma - start)));
    if (!piece.empty()) out.push_back(std::move(piece));
    start = comma + 1;
  }
  return out;
}

std::string default_noise_text() {
  std::string s;
  for (auto d : DEFAULT_NOISE_DOMAINS) {
    if (!s.empty()) s += ',';
    s += d;
  }
  return s;
}

}  // namespace

namespace detail {

std::filesystem::path work_folder_value(std::string_view written_value, std::string_view old_default,
                                        std::string_view new_name, bool installed,
                                        const std::filesystem::path& home,
                                        const std::filesystem::path& work_dir) {
  std::string_view written = trim(written_value);
  if (installed) {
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

bool is_secret_key(std::string_view key) {
  return std::find(SECRET_KEYS.begin(), SECRET_KEYS.end(), key) != SECRET_KEYS.end();
}

std::vector<std::string> Config::missing_required() const {
  std::vector<std::string> missing;
  if (naver_client_id.empty() || naver_client_secret.empty())
    missing.emplace_back("네이버 검색 키 (설정 마법사 1단계 '네이버 검색 키'에서 입력)");
  if (judge_mode != "server" && anthropic_api_key.empty())
    missing.emplace_back("ANTHROPIC_API_KEY (Claude API 키)");
  return missing;
}

Config load_config() { return load_config(home_dir() / ".env"); }

Config load_config(const std::filesystem::path& env_path) {
  const std::filesystem::path home = home_dir();
  Lookup l(read_env_file(env_path));
  Config c;
  c.env_path = env_path;

  c.input_dir = work_folder(l, "INPUT_DIR", "input", "명단", home);
  c.output_dir = work_folder(l, "OUTPUT_DIR", "output", "결과", home);
  c.public_dir = folder(l, "PUBLIC_DATA_DIR", "public_data", home);
  c.data_dir = folder(l, "DATA_DIR", "data", home);
  c.log_dir = folder(l, "LOG_DIR", "logs", home);
  c.db_path = c.data_dir / "companies.db";

  c.naver_client_id = l.text("NAVER_CLIENT_ID");
  c.naver_client_secret = l.text("NAVER_CLIENT_SECRET");
  c.naver_base_url = l.text("NAVER_BASE_URL", DEFAULT_NAVER_BASE_URL);
  c.naver_rps = l.whole("NAVER_RPS", 10);

  c.anthropic_api_key = l.text("ANTHROPIC_API_KEY");
  c.anthropic_base_url = l.text("ANTHROPIC_BASE_URL", DEFAULT_ANTHROPIC_BASE_URL);
  c.claude_model = l.text("CLAUDE_MODEL", DEFAULT_CLAUDE_MODEL);
  c.claude_max_tokens = l.whole("CLAUDE_MAX_TOKENS", 800);

  c.daily_light_limit = l.whole("DAILY_LIGHT_LIMIT", 1000);
  c.max_detail_per_run = l.whole("MAX_DETAIL_PER_RUN", 200);
  c.light_workers = l.whole("LIGHT_WORKERS", 4);
  c.detail_workers = l.whole("DETAIL_WORKERS", 3);
  c.max_pages_per_company = l.whole("MAX_PAGES_PER_COMPANY", 3);

  c.recheck_new_days = l.whole("RECHECK_NEW_DAYS", 30);
  c.recheck_mid_days = l.whole("RECHECK_MID_DAYS", 60);
  c.recheck_old_days = l.whole("RECHECK_OLD_DAYS", 90);
  c.new_period_days = l.whole("NEW_PERIOD_DAYS", 180);
  c.mid_period_days = l.whole("MID_PERIOD_DAYS", 730);
  c.recheck_found_days = l.whole("RECHECK_FOUND_DAYS", 365);

  c.review_homepage = l.flag("REVIEW_HOMEPAGE", false);
  c.risk_check = l.flag("RISK_CHECK", true);
  c.ai_skip_no_phone = l.flag("AI_SKIP_NO_PHONE", false);
  c.ai_trim = l.flag("AI_TRIM", false);

  std::string mode = lower_ascii(trim(l.text("JUDGE_MODE")));
  if (mode.empty()) mode = c.anthropic_api_key.empty() ? "server" : "local";
  c.judge_mode = mode;
  c.judge_server_url = l.text("JUDGE_SERVER_URL", DEFAULT_JUDGE_SERVER_URL);
  c.judge_client_token = l.text("JUDGE_CLIENT_TOKEN");
  {
    std::string t = l.get("JUDGE_TIMEOUT", "90");
    c.judge_timeout = trim(t).empty() ? 90 : Lookup::parse_int("JUDGE_TIMEOUT", t);
  }

  c.closed_sheet = l.flag("CLOSED_SHEET", false);
  c.show_partial = l.flag("SHOW_PARTIAL", false);
  {
    std::string t = l.get("FETCH_INTERVAL", "1");
    double interval = trim(t).empty() ? 1.0 : Lookup::parse_decimal("FETCH_INTERVAL", t);
    c.fetch_interval = interval < 1.0 ? 1.0 : interval;
  }
  c.show_ceo = true;

  c.my_company = l.text("MY_COMPANY");
  c.my_name = l.text("MY_NAME");
  c.call_purpose = l.text("CALL_PURPOSE");
  c.call_script = l.text("CALL_SCRIPT");
  c.user_agent = l.text("USER_AGENT", DEFAULT_USER_AGENT);
  {
    std::string f = lower_ascii(trim(l.text("FEEDBACK", "ask")));
    c.feedback = (f == "ask" || f == "always" || f == "never") ? f : "ask";
  }

  c.verify_days = std::max(7, l.whole("VERIFY_DAYS", 30));
  c.verify_per_run = l.whole("VERIFY_PER_RUN", 100);
  c.notify_only_new = l.flag("NOTIFY_ONLY_NEW", true);
  c.notify_toast = l.flag("NOTIFY_TOAST", false);
  c.recheck_period_days = l.whole("RECHECK_PERIOD_DAYS", 0);
  c.show_call_helper = l.flag("SHOW_CALL_HELPER", false);
  for (const char* key : {"NOTIFY_EMAIL", "NOTIFY_EMAIL2"}) {
    std::string mail(trim(l.text(key)));
    if (!mail.empty()) c.notify_emails.push_back(std::move(mail));
  }

  c.telegram_bot_token = l.text("TELEGRAM_BOT_TOKEN");
  c.telegram_chat_id = l.text("TELEGRAM_CHAT_ID");
  c.telegram_base_url = l.text("TELEGRAM_BASE_URL", DEFAULT_TELEGRAM_BASE_URL);
  c.smtp_host = l.text("SMTP_HOST");
  c.smtp_port = l.whole("SMTP_PORT", 587);
  c.smtp_user = l.text("SMTP_USER");
  c.smtp_password = l.text("SMTP_PASSWORD");
  c.mail_to = l.text("MAIL_TO");

  c.nts_service_key = l.text("NTS_SERVICE_KEY");
  c.nts_base_url = l.text("NTS_BASE_URL", DEFAULT_NTS_BASE_URL);
  c.serper_api_key = l.text("SERPER_API_KEY");
  c.serper_base_url = l.text("SERPER_BASE_URL", DEFAULT_SERPER_BASE_URL);
  c.google_max_per_run = l.whole("GOOGLE_MAX_PER_RUN", 2000);
  c.google_resolve = l.flag("GOOGLE_RESOLVE", false);
  c.google_resolve_wait = l.whole("GOOGLE_RESOLVE_WAIT", 35);

  {
    // REQUEUE_MIN_DAYS falls back to SEARCH_MIN_DAYS as written, before its own clamp.
    std::string search_text = l.get("SEARCH_MIN_DAYS", "30");
    c.search_min_days = std::max(14, Lookup::parse_int("SEARCH_MIN_DAYS", search_text));
    c.requeue_min_days =
        std::max(14, Lookup::parse_int("REQUEUE_MIN_DAYS", l.get("REQUEUE_MIN_DAYS", search_text)));
  }
  c.play_enabled = l.flag("PLAY_STORE", true);
  c.play_search = l.flag("PLAY_SEARCH", true);
  c.play_base_url = l.text("PLAY_BASE_URL", DEFAULT_PLAY_BASE_URL);
  c.nts_recheck_days = l.whole("NTS_RECHECK_DAYS", 180);
  c.noise_domains = split_domains(l.text("NOISE_DOMAINS", default_noise_text()));
  return c;
}

void ensure_dirs(const Config& config) {
  for (const auto& dir :
       {config.input_dir, config.output_dir, config.public_dir, config.data_dir, config.log_dir,
        config.input_dir / u8path("처리완료"), config.public_dir / u8path("처리완료")})
    std::filesystem::create_directories(dir);
}

}  // namespace telvane::store
