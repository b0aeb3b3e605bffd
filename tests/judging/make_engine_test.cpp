// The engine the settings ask for, wired to the right service with the right values.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/stage_options.h"
#include "judging/make_engine.h"
#include "judging/remote_engine.h"
#include "kit/evidence_builders.h"
#include "kit/fake_judge_server.h"
#include "kit/fake_llm.h"
#include "kit/temp_dir.h"
#include "store/config.h"

namespace telvane {
namespace {

TEST(MakeEngine, ServerModeBuildsTheServerClient) {
  kit::FakeJudgeServer server;
  store::Config cfg;
  cfg.judge_mode = store::JudgingPlace::server;
  // The extra slash must not reach the request path: the check below expects a single one before
  // "v1".
  cfg.judge_server_url = server.base_url() + "/";
  cfg.judge_client_token = "office-token";
  cfg.judge_timeout = 30;
  auto engine = app::make_engine(cfg);
  EXPECT_EQ(engine->kind(), judging::EngineKind::server);
  ASSERT_NE(dynamic_cast<judging::RemoteEngine*>(engine.get()), nullptr);
  // server_client hands back the very engine it was given, seen as a RemoteEngine, not a new
  // client.
  EXPECT_EQ(judging::server_client(engine.get()), dynamic_cast<judging::RemoteEngine*>(engine.get()));
  auto check = engine->check();
  ASSERT_TRUE(check.has_value());
  EXPECT_TRUE(check->ok);
  const auto req = server.requests().at(0);
  EXPECT_EQ(req.target, "/v1/health");
  EXPECT_EQ(req.header("Authorization"), "Bearer office-token");
}

TEST(MakeEngine, OtherModesJudgeOnThisPc) {
  kit::FakeLlm llm;
  // The fake service answers with a tool call holding the report, the form the engine can read.
  // The plain text further down is the form it cannot.
  llm.script({kit::FakeLlm::tool_call(kit::report("상", "02-555-1234"))});
  kit::TempDir logs;
  store::Config cfg;
  cfg.judge_mode = store::JudgingPlace::local;
  cfg.anthropic_api_key = "sk-office";
  cfg.anthropic_base_url = llm.base_url();
  cfg.claude_model = "claude-office";
  cfg.claude_max_tokens = 1500;
  cfg.log_dir = logs.path();
  // Declared before the engine, so it is destroyed after it.
  util::FakeClock clock;
  auto engine = app::make_engine(cfg, clock);
  EXPECT_EQ(engine->kind(), judging::EngineKind::local);
  EXPECT_EQ(judging::server_client(engine.get()), nullptr);
  // A null engine is accepted and gives null, so callers need no check of their own.
  EXPECT_EQ(judging::server_client(nullptr), nullptr);
  EXPECT_FALSE(engine->check().has_value());

  records::Evidence ev;
  ev.pages.push_back(kit::page("https://gana.co.kr", "(주)가나상사 대표 홍길동 TEL 02-555-1234"));
  // The settings can be seen only in what is sent, so one request is made and the key, model and
  // token limit are read back from it.
  const auto env = engine->request(kit::company("가나상사", "홍길동"), ev, records::Options{});
  EXPECT_EQ(env.usage.count, 1);
  EXPECT_EQ(engine->calls(), 1);
  EXPECT_EQ(engine->input_tokens(), 120);
  const auto req = llm.requests().at(0);
  EXPECT_EQ(req.header("x-api-key"), "sk-office");
  const auto body = nlohmann::json::parse(req.body);
  EXPECT_EQ(body["model"], "claude-office");
  EXPECT_EQ(body["max_tokens"], 1500);

  // Unreadable answers land in the configured log folder.
  llm.script({kit::FakeLlm::text_answer("모르겠습니다")});
  EXPECT_THROW(engine->request(kit::company("가나상사"), ev, records::Options{}), judging::JudgeError);
  // u8path reads the Korean file name as UTF-8. A plain narrow string would be taken in the
  // system's code page on Windows and could name another file.
  EXPECT_TRUE(std::filesystem::exists(logs.path() / std::filesystem::u8path("ai_오류.log")));
}

}  // namespace
}  // namespace telvane
