/*
 * Turns the loaded settings into the option records the pipeline stages take, and builds the
 * clients for outside services from them. Larger records are assembled from smaller ones:
 * detail_options nests exchange_options, which nests evidence_options and judging_switches, so a
 * setting mapped in one function can reach several stages. The make_ functions also take a clock
 * and hand sole ownership of the client to the caller. The functions share no state and can be
 * called in any order.
 */
#include "app/stage_options.h"

namespace telvane::app {
namespace {

// The Naver client's own time limit for one request, in seconds.
constexpr double kNaverTimeout = 10.0;
// Google searches: time limit per request and requests per second.
constexpr double kGoogleTimeout = 15;
constexpr double kGoogleRps = 5;

// Shared by engine_settings and flush_options, so judging and wrong-number reports are given the
// same address, token and timeout. A change here reaches both.
judging::RemoteEngineOptions server_options(const store::Config& config) {
  judging::RemoteEngineOptions o;
  o.base_url = config.judge_server_url;
  o.token = config.judge_client_token;
  o.timeout = config.judge_timeout;
  return o;
}

}  // namespace

// light_options, apply_options, public_options and review_options all take their periods from
// here, so those stages work with identical values. A new period belongs here, not in one of the
// callers.
pipeline::Schedule schedule(const store::Config& config) {
  pipeline::Schedule s;
  s.recheck_new_days = config.recheck_new_days;
  s.recheck_mid_days = config.recheck_mid_days;
  s.recheck_old_days = config.recheck_old_days;
  s.new_period_days = config.new_period_days;
  s.mid_period_days = config.mid_period_days;
  s.recheck_found_days = config.recheck_found_days;
  s.recheck_period_days = config.recheck_period_days;
  s.search_min_days = config.search_min_days;
  return s;
}

pipeline::LightOptions light_options(const store::Config& config) {
  pipeline::LightOptions o;
  o.workers = config.light_workers;
  o.noise_domains = config.noise_domains;
  o.schedule = schedule(config);
  return o;
}

// Reaches the detail check through exchange_options and detail_options. noise_domains is the same
// setting light_options passes on, so both checks get one list.
pipeline::EvidenceOptions evidence_options(const store::Config& config) {
  pipeline::EvidenceOptions o;
  o.noise_domains = config.noise_domains;
  o.max_pages = config.max_pages_per_company;
  o.play_enabled = config.play_review_on();
  o.play_search = config.play_search;
  o.play_base_url = config.play_base_url;
  return o;
}

pipeline::ExchangeOptions exchange_options(const store::Config& config) {
  pipeline::ExchangeOptions o;
  o.evidence = evidence_options(config);
  o.switches = judging_switches(config);
  return o;
}

pipeline::ApplyOptions apply_options(const store::Config& config) {
  pipeline::ApplyOptions o;
  o.risk_check = config.risk_check;
  o.schedule = schedule(config);
  return o;
}

// max_per_run limits a whole run, while the limit for a single company sits deeper:
// max_pages_per_company ends up in exchange.evidence.max_pages.
pipeline::DetailOptions detail_options(const store::Config& config) {
  pipeline::DetailOptions o;
  o.workers = config.detail_workers;
  o.max_per_run = config.max_detail_per_run;
  o.exchange = exchange_options(config);
  o.apply = apply_options(config);
  return o;
}

pipeline::PublicOptions public_options(const store::Config& config) {
  pipeline::PublicOptions o;
  o.public_dir = config.public_dir;
  o.schedule = schedule(config);
  return o;
}

// The closure check has its own interval, nts_recheck_days; the periods of schedule() are not
// passed to it.
pipeline::ClosureOptions closure_options(const store::Config& config) {
  pipeline::ClosureOptions o;
  o.service_key = config.nts_service_key;
  o.base_url = config.nts_base_url;
  o.recheck_days = config.nts_recheck_days;
  return o;
}

pipeline::VerifyOptions verify_options(const store::Config& config) {
  pipeline::VerifyOptions o;
  o.days = config.verify_days;
  o.per_run = config.verify_per_run;
  o.search_min_days = config.search_min_days;
  o.play_base_url = config.play_base_url;
  return o;
}

pipeline::ReviewOptions review_options(const store::Config& config) {
  pipeline::ReviewOptions o;
  o.feedback = config.feedback;
  o.schedule = schedule(config);
  return o;
}

std::unique_ptr<sources::NaverClient> make_naver(const store::Config& config, util::Clock& clock) {
  // NaverClient takes the rate before the time limit, GoogleClient the time limit before the rate.
  // Both are plain numbers, so the compiler would accept them swapped.
  return std::make_unique<sources::NaverClient>(config.naver_client_id, config.naver_client_secret,
                                                config.naver_base_url, config.naver_rps, kNaverTimeout,
                                                clock);
}

std::unique_ptr<sources::GoogleClient> make_google(const store::Config& config, util::Clock& clock) {
  return make_google(config, config.google_max_per_run, clock);
}

std::unique_ptr<sources::GoogleClient> make_google(const store::Config& config, int max_calls,
                                                   util::Clock& clock) {
  // Callers have to test the pointer before using it. The form without max_calls ends up here too,
  // so this holds for both.
  if (config.serper_api_key.empty()) return nullptr;
  return std::make_unique<sources::GoogleClient>(config.serper_api_key, max_calls, kGoogleTimeout, kGoogleRps,
                                                 config.google_resolve, config.google_resolve_wait,
                                                 config.serper_base_url, clock);
}

std::unique_ptr<sources::Fetcher> make_fetcher(const store::Config& config, util::Clock& clock) {
  return std::make_unique<sources::Fetcher>(config.user_agent, sources::kDefaultPageTimeout,
                                            config.fetch_interval, clock, config.fetch_allow_private);
}

judging::EngineSettings engine_settings(const store::Config& config) {
  judging::EngineSettings s;
  // place carries the choice of engine; the server and the local judge settings are filled in
  // whatever the mode.
  s.place = config.judge_mode;
  s.server = server_options(config);
  s.judge.api_key = config.anthropic_api_key;
  s.judge.base_url = config.anthropic_base_url;
  s.judge.model = config.claude_model;
  s.judge.max_tokens = config.claude_max_tokens;
  s.judge.log_dir = config.log_dir;
  return s;
}

std::unique_ptr<judging::Engine> make_engine(const store::Config& config, util::Clock& clock) {
  return judging::make_engine(engine_settings(config), clock);
}

records::Options judging_switches(const store::Config& config) {
  records::Options o;
  o.review_homepage = config.review_homepage;
  o.ai_trim = config.ai_trim;
  o.ai_skip_no_phone = config.ai_skip_no_phone;
  return o;
}

calls::feedback::FlushOptions flush_options(const store::Config& config) {
  calls::feedback::FlushOptions o;
  // Both conditions must hold: judging on this PC turns sending off whatever FEEDBACK says, and
  // with the server only "never" turns it off.
  o.send = config.judge_mode == store::JudgingPlace::server && config.feedback != "never";
  o.server = server_options(config);
  return o;
}

}  // namespace telvane::app
