// Each stage gets the settings it needs from the record, and none of another key.
#include <gtest/gtest.h>

#include "app/stage_options.h"
#include "store/config.h"

namespace telvane::app {
namespace {

// A record whose every value a stage reads differs from every other one, so a value carried
// under the wrong name shows.
store::Config distinct_config() {
  store::Config c;
  c.light_workers = 2;
  c.detail_workers = 3;
  c.max_detail_per_run = 5;
  c.max_pages_per_company = 7;
  c.recheck_new_days = 11;
  c.recheck_mid_days = 13;
  c.recheck_old_days = 17;
  c.new_period_days = 19;
  c.mid_period_days = 23;
  c.recheck_found_days = 29;
  c.recheck_period_days = 31;
  c.search_min_days = 37;
  c.nts_recheck_days = 41;
  c.verify_days = 43;
  c.verify_per_run = 47;
  // A flag has two values, so flags cannot all differ as the numbers do. ai_trim is set opposite
  // to the two switches around it, and play_enabled opposite to play_search, so a swap within
  // those pairs still shows.
  c.review_homepage = true;
  c.ai_trim = false;
  c.ai_skip_no_phone = true;
  c.risk_check = false;
  c.play_enabled = false;
  c.play_search = true;
  c.play_base_url = "http://127.0.0.1:9/play";
  c.noise_domains = {"noise.example"};
  c.public_dir = "/srv/public";
  c.nts_service_key = "nts-key";
  c.nts_base_url = "http://127.0.0.1:9/nts";
  return c;
}

// The numbers are repeated here as literals instead of being read from the record, so a change in
// distinct_config() must be made here too. The light, detail and public stages share this check.
void expect_schedule(const pipeline::Schedule& s) {
  EXPECT_EQ(s.recheck_new_days, 11);
  EXPECT_EQ(s.recheck_mid_days, 13);
  EXPECT_EQ(s.recheck_old_days, 17);
  EXPECT_EQ(s.new_period_days, 19);
  EXPECT_EQ(s.mid_period_days, 23);
  EXPECT_EQ(s.recheck_found_days, 29);
  EXPECT_EQ(s.recheck_period_days, 31);
  EXPECT_EQ(s.search_min_days, 37);
}

TEST(StageOptions, PipelineStagesCarryTheirSettings) {
  const store::Config c = distinct_config();
  {
    // A failure inside expect_schedule() is reported at that helper's own lines, which several
    // stages use; the trace adds which stage was being checked.
    SCOPED_TRACE("light check");
    const auto o = light_options(c);
    EXPECT_EQ(o.workers, 2);
    EXPECT_EQ(o.noise_domains, c.noise_domains);
    expect_schedule(o.schedule);
  }
  {
    SCOPED_TRACE("detail check");
    const auto o = detail_options(c);
    EXPECT_EQ(o.workers, 3);
    EXPECT_EQ(o.max_per_run, 5);
    // The evidence settings sit two levels down, inside the exchange options, while the worker
    // count and the run limit stay at the top of the detail options.
    const auto& ev = o.exchange.evidence;
    EXPECT_EQ(ev.max_pages, 7);
    EXPECT_FALSE(ev.play_enabled);
    EXPECT_TRUE(ev.play_search);
    EXPECT_EQ(ev.play_base_url, c.play_base_url);
    EXPECT_EQ(ev.noise_domains, c.noise_domains);
    EXPECT_TRUE(o.exchange.switches.review_homepage);
    EXPECT_FALSE(o.exchange.switches.ai_trim);
    EXPECT_TRUE(o.exchange.switches.ai_skip_no_phone);
    EXPECT_TRUE(o.exchange.switches.exclude_numbers.empty());  // the exchange adds the company's
    EXPECT_FALSE(o.apply.risk_check);
    expect_schedule(o.apply.schedule);
  }
  {
    SCOPED_TRACE("public data and closure");
    const auto p = public_options(c);
    EXPECT_EQ(p.public_dir, std::filesystem::path("/srv/public"));
    expect_schedule(p.schedule);
    const auto n = closure_options(c);
    EXPECT_EQ(n.service_key, "nts-key");
    EXPECT_EQ(n.base_url, c.nts_base_url);
    EXPECT_EQ(n.recheck_days, 41);
  }
  {
    SCOPED_TRACE("re-verification");
    const auto v = verify_options(c);
    EXPECT_EQ(v.days, 43);
    EXPECT_EQ(v.per_run, 47);
    // Re-verification takes this one value by itself, without a whole schedule; 37 is the same
    // number expect_schedule() looks for.
    EXPECT_EQ(v.search_min_days, 37);
    EXPECT_EQ(v.play_base_url, c.play_base_url);
  }
}

TEST(StageOptions, WrongNumberReportsGoOutOnlyToTheServerWhenAllowed) {
  struct Case {
    const char* mode;
    const char* feedback;
    bool send;
  };
  // Sending needs both conditions: the server mode, and a feedback setting other than "never".
  // "ask" is enough in server mode, while "always" does not help in local mode.
  const Case cases[] = {
      {"server", "ask", true},    {"server", "always", true}, {"server", "never", false},
      {"local", "always", false}, {"local", "ask", false},
  };
  for (const auto& k : cases) {
    store::Config c;
    c.judge_mode = store::judging_place_of_setting(k.mode, false);
    c.feedback = k.feedback;
    c.judge_server_url = "http://127.0.0.1:9/judge";
    c.judge_client_token = "office-token";
    const auto o = flush_options(c);
    EXPECT_EQ(o.send, k.send) << k.mode << " " << k.feedback;
    // Address and token are filled in all five cases, also where nothing may be sent, so a caller
    // has to look at send and not at whether a server is set.
    EXPECT_EQ(o.server.base_url, c.judge_server_url);
    EXPECT_EQ(o.server.token, "office-token");
  }
}

TEST(StageOptions, EngineSettingsFollowTheJudgeMode) {
  store::Config c;
  c.judge_mode = store::JudgingPlace::server;
  c.judge_server_url = "http://127.0.0.1:9/judge";
  c.judge_client_token = "office-token";
  c.judge_timeout = 44;
  c.anthropic_api_key = "sk-office";
  c.anthropic_base_url = "http://127.0.0.1:9/llm";
  c.claude_model = "claude-office";
  c.claude_max_tokens = 1500;
  c.log_dir = "/srv/logs";
  // The record holds settings for both places at once. In server mode the local judge's key, model
  // and limits are still carried over, and place alone says which side is used.
  auto s = engine_settings(c);
  EXPECT_EQ(s.place, store::JudgingPlace::server);
  EXPECT_EQ(s.server.base_url, c.judge_server_url);
  EXPECT_EQ(s.server.token, "office-token");
  EXPECT_DOUBLE_EQ(s.server.timeout, 44);
  EXPECT_EQ(s.judge.api_key, "sk-office");
  EXPECT_EQ(s.judge.base_url, c.anthropic_base_url);
  EXPECT_EQ(s.judge.model, "claude-office");
  EXPECT_EQ(s.judge.max_tokens, 1500);
  EXPECT_EQ(s.judge.log_dir, std::filesystem::path("/srv/logs"));
  // With an API key present, the word "local", an empty setting and an unknown word all end as the
  // local place. The second argument is true here because the key was set above.
  for (const char* other : {"local", "", "pc"}) {
    c.judge_mode = store::judging_place_of_setting(other, !c.anthropic_api_key.empty());
    EXPECT_EQ(engine_settings(c).place, store::JudgingPlace::local) << other;
  }
}

TEST(StageOptions, ClientsAreBuiltWithTheirSettings) {
  store::Config c;
  c.naver_base_url = "http://127.0.0.1:9/naver/";
  c.naver_rps = 4;
  const auto naver = make_naver(c);
  // The slash at the end of the setting is dropped from the client's address.
  EXPECT_EQ(naver->base_url(), "http://127.0.0.1:9/naver");
  // The rate becomes a pause between calls: 4 calls a second give 1 / 4 = 0.25 seconds.
  EXPECT_DOUBLE_EQ(naver->min_interval(), 0.25);

  c.serper_api_key = "";
  EXPECT_EQ(make_google(c), nullptr);  // no key: Naver only
  c.serper_api_key = "serper-key";
  c.google_max_per_run = 12;
  EXPECT_EQ(make_google(c)->max_calls(), 12);
  // A limit passed by the caller counts here: 1 call, although the setting allows 12.
  EXPECT_EQ(make_google(c, 1)->max_calls(), 1);
}

}  // namespace
}  // namespace telvane::app
