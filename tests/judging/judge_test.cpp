// The AI judge against a loopback fake of the Messages API: what is sent, how answers are read,
// retries through a fake clock, the temperature switch, token figures and the failure log.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "judging/judge.h"
#include "judging/judge_prompt.h"
#include "judging/messages_client.h"
#include "kit/evidence_builders.h"
#include "kit/fake_llm.h"
#include "kit/log_capture.h"
#include "kit/temp_dir.h"
#include "sources/http.h"

namespace telvane {
namespace {

using judging::Judge;
using judging::JudgeOptions;
using kit::company;
using kit::FakeLlm;
using nlohmann::json;

// The web item and the page give the same phone, and the page names the representative of the
// fixture's target.
records::Evidence small_evidence() {
  records::Evidence ev;
  ev.web.push_back(
      kit::web_item("한빛소프트 - 회사소개", "https://hanbit.example/about", "대표전화 02-555-1234"));
  ev.pages.push_back(kit::page("https://hanbit.example", "(주)한빛소프트 대표 김철수 TEL 02-555-1234",
                               "한빛소프트", "소프트웨어 개발"));
  return ev;
}

// Gives each test its own fake server, fake clock and target. Judges from make() use this clock,
// so retry pauses add up in slept_total() and take no real time.
class JudgeTest : public ::testing::Test {
 protected:
  std::unique_ptr<Judge> make(int max_tokens = 800, bool cache = true, std::filesystem::path log_dir = {}) {
    JudgeOptions o;
    o.api_key = "sk-test-key";
    // The added slash checks joining: the request path must still come out as /v1/messages,
    // without a double slash.
    o.base_url = llm.base_url() + "/";
    o.model = "claude-test-1";
    o.max_tokens = max_tokens;
    o.log_dir = std::move(log_dir);
    o.prompt_cache = cache;
    return std::make_unique<Judge>(o, clock);
  }

  FakeLlm llm;
  util::FakeClock clock;
  records::ReducedCompany target =
      company("(주)한빛소프트", "김철수", "서울특별시 강남구 테헤란로 1", "소프트웨어");
};

TEST_F(JudgeTest, RequestCarriesEveryFieldOfTheForcedToolCall) {
  // The last scripted answer is served again once the script runs out; several tests script one
  // answer and make more requests than that.
  llm.script({FakeLlm::tool_call(kit::report("상", "02-555-1234"))});
  auto judge = make();
  const auto ev = small_evidence();
  judge->judge(target, ev);

  // Must be fatal, since the next line reads element 0.
  ASSERT_EQ(llm.count(), 1u);
  const auto req = llm.requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/v1/messages");
  EXPECT_EQ(req.header("x-api-key"), "sk-test-key");
  EXPECT_EQ(req.header("anthropic-version"), "2023-06-01");
  // Searches for the media type instead of comparing, so a charset suffix is allowed.
  EXPECT_NE(req.header("content-type").find("application/json"), std::string::npos);

  const json body = json::parse(req.body);
  EXPECT_EQ(body["model"], "claude-test-1");
  // make() sets 800 by default, and the judge raises it to its floor of 1024.
  EXPECT_EQ(body["max_tokens"], 1024);
  ASSERT_TRUE(body["system"].is_array());
  ASSERT_EQ(body["system"].size(), 1u);
  EXPECT_EQ(body["system"][0]["type"], "text");
  EXPECT_EQ(body["system"][0]["text"], judging::system_instruction());
  // The cache mark sits on the system block, which is why the system text goes out as an array
  // here and not as a plain string.
  EXPECT_EQ(body["system"][0]["cache_control"], json({{"type", "ephemeral"}}));

  ASSERT_EQ(body["tools"].size(), 1u);
  const json& tool = body["tools"][0];
  EXPECT_EQ(tool["name"], "report_contact");
  EXPECT_EQ(tool["description"], "대상 업체의 본인 확인 결과와 연락처를 보고한다.");
  const json& schema = tool["input_schema"];
  EXPECT_EQ(schema["type"], "object");
  // Every property except excluded is required, so an empty phone has to be sent as an empty
  // string and cannot be left out.
  EXPECT_EQ(schema["required"],
            json::array({"matched", "match", "phone", "mobile", "homepage", "evidence_url", "reason"}));
  const json& p = schema["properties"];
  EXPECT_EQ(p["matched"]["type"], "array");
  // The company name is not an allowed item: the judge later drops 상호 from an answer's matched
  // list.
  EXPECT_EQ(p["matched"]["items"]["enum"], json::array({"대표자", "주소", "사업자등록번호"}));
  EXPECT_EQ(p["matched"]["description"], "대상 업체 정보와 근거 값이 실제로 같은 항목만");
  EXPECT_EQ(p["match"]["enum"], json::array({"상", "중", "하", "없음"}));
  EXPECT_EQ(p["match"]["description"], "같은 회사라는 확신 정도");
  EXPECT_EQ(p["phone"]["description"], "회사 대표전화 (근거에 있는 그대로, 없으면 빈 문자열)");
  EXPECT_EQ(p["mobile"]["description"], "휴대전화 번호 (없으면 빈 문자열)");
  EXPECT_EQ(p["homepage"]["description"], "대상 업체가 운영하는 홈페이지 주소");
  EXPECT_EQ(p["evidence_url"]["description"], "판단의 핵심 근거가 된 URL");
  EXPECT_EQ(p["reason"]["description"], "판단 근거 짧은 한 문장");
  EXPECT_EQ(p["excluded"]["type"], "array");
  EXPECT_EQ(p["excluded"]["maxItems"], 3);
  EXPECT_EQ(p["excluded"]["items"]["properties"]["name"]["type"], "string");
  EXPECT_EQ(p["excluded"]["items"]["properties"]["why"]["type"], "string");
  EXPECT_EQ(p["excluded"]["description"], "이름이 비슷하지만 다른 회사로 판단해 제외한 것");
  for (const char* key : {"phone", "mobile", "homepage", "evidence_url", "reason"})
    EXPECT_EQ(p[key]["type"], "string");

  EXPECT_EQ(body["tool_choice"], json({{"type", "tool"}, {"name", "report_contact"}}));
  ASSERT_EQ(body["messages"].size(), 1u);
  EXPECT_EQ(body["messages"][0]["role"], "user");
  // Shows only that the built prompt is passed on unchanged; its wording is pinned down by the
  // BuildUserPrompt tests.
  EXPECT_EQ(body["messages"][0]["content"], judging::build_user_prompt(target, ev));
  EXPECT_EQ(body["temperature"], 0);

  // The tool's properties go out in their written order, `matched` before `match`.
  const nlohmann::ordered_json sent = nlohmann::ordered_json::parse(req.body);
  // Collected from ordered_json, because the plain json parsed above has its keys sorted and could
  // not show the sent order.
  std::vector<std::string> order;
  for (const auto& [key, value] : sent["tools"][0]["input_schema"]["properties"].items())
    order.push_back(key);
  EXPECT_EQ(order, (std::vector<std::string>{"matched", "match", "phone", "mobile", "homepage",
                                             "evidence_url", "reason", "excluded"}));
}

TEST_F(JudgeTest, MaxTokensIsAtLeast1024) {
  struct Case {
    int setting;
    int sent;
  };
  for (Case c : {Case{2000, 2000}, Case{500, 1024}, Case{800, 1024}, Case{1024, 1024}}) {
    // Empties the record of requests, so that at(0) below is this round's request and not the
    // first round's.
    llm.clear_log();
    llm.script({FakeLlm::tool_call(kit::report("상", "02-555-1234"))});
    make(c.setting)->judge(target, small_evidence());
    EXPECT_EQ(llm.bodies().at(0)["max_tokens"], c.sent) << c.setting;
  }
}

TEST_F(JudgeTest, WithoutPromptCacheTheSystemIsPlainText) {
  llm.script({FakeLlm::tool_call(kit::report("상", "02-555-1234"))});
  make(800, false)->judge(target, small_evidence());
  const json body = llm.bodies().at(0);
  ASSERT_TRUE(body["system"].is_string());
  EXPECT_EQ(body["system"], judging::system_instruction());
}

TEST(SystemInstruction, HoldsRoleRulesAndClosingLines) {
  const std::string& s = judging::system_instruction();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(s.rfind("너는 한국 기업의 공개 연락처를 찾는 조사원이다.\n", 0), 0u);
  for (const char* part : {
           "'대상 업체' 정보와 '근거 자료'를 보고, 근거 자료 중 대상 업체와 같은 회사의 것을 골라 연락처를 "
           "추출한다.",
           "\n규칙:\n",
           "근거 자료에 글자 그대로 있는 값만 쓴다. 추측·조합·형식 변환으로 새 번호나 주소를 만들지 않는다.",
           "'상': 대표자명, 주소(시군구+도로명 수준), 사업자등록번호 중 2개 이상이 대상 업체와 일치",
           "'중': 상호와 업종은 맞지만 위 항목이 1개만 일치하거나 확인 불가",
           "'하': 상호만 같음 (동명 업체 가능성 높음)",
           "'없음': 대상 업체로 볼 근거 없음",
           "팩스 번호는 쓰지 않는다. 고객센터 번호는 대표전화로 써도 된다.",
           "match는 matched가 2개 이상이면 상, 1개면 중으로 맞춘다.",
           "결과는 반드시 report_contact 도구로 보고한다.",
       })
    EXPECT_NE(s.find(part), std::string::npos) << part;
  // Each rule number must open a line. With the check for 14 below, adding or removing a rule
  // means changing this range too.
  for (int rule = 1; rule <= 13; ++rule)
    EXPECT_NE(s.find("\n" + std::to_string(rule) + ". "), std::string::npos) << rule;
  EXPECT_EQ(s.find("\n14. "), std::string::npos);
  const std::string closing =
      "reason은 짧은 한 문장(60자 안팎), excluded는 최대 3개까지만 적고 why도 짧게 쓴다.";
  // Compares the tail of the text, so nothing may follow the length limits, not even a line break.
  EXPECT_EQ(s.substr(s.size() - closing.size()), closing);
  // Two closing lines: the tool instruction with the empty-value instruction, then the length limits.
  const std::size_t last_break = s.rfind('\n');
  // Starts one character before the last break, otherwise the search would find that same break
  // again. The text between the two breaks is the second-last line.
  const std::size_t before = s.rfind('\n', last_break - 1);
  const std::string first_closing = s.substr(before + 1, last_break - before - 1);
  EXPECT_EQ(first_closing.rfind("결과는 반드시 report_contact 도구로 보고한다. ", 0), 0u) << first_closing;
  EXPECT_NE(first_closing.find("빈 문자열"), std::string::npos) << first_closing;
}

TEST_F(JudgeTest, ToolAnswerIsNormalised) {
  // One input for each repair: an unknown grade becomes 없음, outer spaces go, null becomes an empty
  // string, the number 12 becomes "12", an excluded that is no list becomes empty, and matched
  // keeps just the allowed strings, so 상호 and 3 drop out.
  json input = {{"match", "높음"},    {"phone", "  02-555-1234 "},
                {"mobile", nullptr},  {"homepage", 12},
                {"evidence_url", ""}, {"reason", " 근거 "},
                {"excluded", "없음"}, {"matched", json::array({"상호", "대표자", 3, "주소"})}};
  llm.script({FakeLlm::tool_call(input)});
  const auto r = make()->judge(target, small_evidence());
  EXPECT_EQ(records::grade_word(r.match), "없음");
  EXPECT_EQ(r.phone, "02-555-1234");
  EXPECT_EQ(r.mobile, "");
  EXPECT_EQ(r.homepage, "12");
  EXPECT_EQ(r.reason, "근거");
  EXPECT_TRUE(r.excluded.empty());
  ASSERT_TRUE(r.matched.has_value());
  EXPECT_EQ(*r.matched, (std::vector<std::string>{"대표자", "주소"}));
}

TEST(NormalizeAnswer, GradesAndLists) {
  struct Case {
    json in;
    std::string match;
    bool has_matched;
  };
  // has_matched separates an answer that gave no list from one that gave an empty list. A plain
  // string such as 대표자 counts as no list, while an empty array is kept as a present but empty
  // value.
  const Case cases[] = {
      {{{"match", "상"}}, "상", false},
      {{{"match", "중"}, {"matched", "대표자"}}, "중", false},
      {{{"match", "하"}, {"matched", json::array()}}, "하", true},
      {{{"match", "없음"}}, "없음", false},
      {{{"match", " 상 "}}, "상", false},
      {{{"match", nullptr}}, "없음", false},
      {json::object(), "없음", false},
  };
  for (const auto& c : cases) {
    const auto r = judging::normalize_answer(c.in);
    EXPECT_EQ(records::grade_word(r.match), c.match) << c.in.dump();
    EXPECT_EQ(r.matched.has_value(), c.has_matched) << c.in.dump();
  }
  // Of the two entries only the object survives; the bare string has no name or why to read.
  const auto r = judging::normalize_answer(
      {{"excluded", json::array({{{"name", "한빛소프트웨어"}, {"why", "대표자 다름"}}, "문자열"})}});
  ASSERT_EQ(r.excluded.size(), 1u);
  EXPECT_EQ(r.excluded[0].name, "한빛소프트웨어");
  EXPECT_EQ(r.excluded[0].why, "대표자 다름");
}

TEST_F(JudgeTest, TextAnswerIsReadFromItsJsonSpan) {
  // The answer comes as prose, not as a tool call. The JSON object is cut out from between the
  // sentences, even though it runs over two lines.
  llm.script({FakeLlm::text_answer(
      "판단 결과는 다음과 같습니다.\n{\"match\": \"중\",\n \"phone\": \"02-555-1234\"}\n끝")});
  const auto r = make()->judge(target, small_evidence());
  EXPECT_EQ(records::grade_word(r.match), "중");
  EXPECT_EQ(r.phone, "02-555-1234");
}

TEST_F(JudgeTest, UnreadableAnswersFailAndAreLogged) {
  struct Case {
    const char* text;
  };
  kit::TempDir logs;
  kit::LogCapture day_log;
  // One judge serves all three rounds, so the failure count and the log file both accumulate.
  auto judge = make(800, true, logs.path());
  // Three ways to have no usable JSON: no braces at all, braces around broken JSON, and a closing
  // brace that comes before the opening one.
  for (Case c :
       {Case{"전화번호를 찾지 못했습니다"}, Case{"{\"match\": \"상\", \"phone\": }"}, Case{"} 거꾸로 {"}}) {
    llm.script({FakeLlm::text_answer(c.text, "max_tokens")});
    try {
      judge->judge(target, small_evidence());
      // Without this the test would pass when judge() returns normally, as the checks sit in the
      // catch block.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const judging::JudgeError& e) {
      EXPECT_STREQ(e.what(), "AI 응답 해석 실패");
    }
  }
  EXPECT_EQ(judge->failures(), 3);
  // Each failure leaves a short line with company and stop reason in the day log, and the full
  // answer text in the separate file read below.
  EXPECT_EQ(day_log.count("AI 응답을 해석하지 못함((주)한빛소프트) stop_reason=max_tokens"), 3);
  // u8path reads the name as UTF-8; a narrow string could be taken in the local code page on
  // Windows and name another file.
  const std::string log = kit::read_file(logs.path() / std::filesystem::u8path("ai_오류.log"));
  EXPECT_EQ(log.rfind("--- (주)한빛소프트 ---\nstop_reason=max_tokens\n전화번호를 찾지 못했습니다\n", 0), 0u)
      << log;
  EXPECT_NE(log.find("stop_reason=max_tokens\n} 거꾸로 {\n"), std::string::npos);
}

TEST_F(JudgeTest, FailureDetailIsCutTo3000Characters) {
  kit::TempDir logs;
  // Each 가 takes three bytes in UTF-8, so a limit counted in bytes would cut far earlier than one
  // counted in characters.
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "가";
  llm.script({FakeLlm::text_answer(text, "end_turn")});
  EXPECT_THROW(make(800, true, logs.path())->judge(target, small_evidence()), judging::JudgeError);
  const std::string log = kit::read_file(logs.path() / std::filesystem::u8path("ai_오류.log"));
  const std::string head = "--- (주)한빛소프트 ---\n";
  const std::string detail = "stop_reason=end_turn\n";
  std::string expected = head + detail;
  // The limit covers the stop_reason line but not the company heading. That line has 21 characters
  // with its break, leaving 2979 of the 4000. Its size() equals its character count because it is
  // plain ASCII.
  for (std::size_t i = 0; i < 3000 - detail.size(); ++i) expected += "가";
  EXPECT_EQ(log, expected + "\n");
}

TEST_F(JudgeTest, WithoutLogFolderAFailureIsOnlyCounted) {
  llm.script({FakeLlm::text_answer("없음")});
  // make() leaves the log folder empty, which turns off the detail file but not the exception or
  // the count.
  auto judge = make();
  EXPECT_THROW(judge->judge(target, small_evidence()), judging::JudgeError);
  EXPECT_EQ(judge->failures(), 1);
}

TEST_F(JudgeTest, TemperatureRefusalSwitchesItOffOnce) {
  kit::LogCapture log;
  llm.refuse_temperature();
  llm.script({FakeLlm::tool_call(kit::report("상", "02-555-1234"))});
  auto judge = make();
  judge->judge(target, small_evidence());
  judge->judge(target, small_evidence());
  const auto bodies = llm.bodies();
  // Three requests for two judgements: the first is refused, then repeated without temperature,
  // and the second judgement leaves it out from the start. The judge must remember the refusal, or
  // there would be four.
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_TRUE(bodies[0].contains("temperature"));
  EXPECT_FALSE(bodies[1].contains("temperature"));
  EXPECT_FALSE(bodies[2].contains("temperature"));
  EXPECT_FALSE(judge->uses_temperature());
  EXPECT_EQ(log.count("이 모델은 temperature 설정을 지원하지 않아 기본값으로 계속합니다: "), 1);
}

TEST_F(JudgeTest, OtherClientErrorsPassThroughWithoutRetry) {
  // Same kind of status as a temperature refusal, but about another setting, so it must neither
  // switch temperature off nor lead to a second request.
  llm.script({FakeLlm::error(400, "invalid_request_error", "max_tokens too large")});
  auto judge = make();
  try {
    judge->judge(target, small_evidence());
    ADD_FAILURE();
  } catch (const judging::ApiError& e) {
    EXPECT_EQ(e.status(), 400);
    EXPECT_EQ(e.message(), "max_tokens too large");
  }
  EXPECT_EQ(llm.count(), 1u);
  EXPECT_TRUE(judge->uses_temperature());
  // No pause at all, which shows the error was raised at once.
  EXPECT_DOUBLE_EQ(clock.slept_total(), 0);
}

TEST_F(JudgeTest, RetriesOverloadAndHonoursRetryAfter) {
  // Three failures of different kinds, then an answer. The server's 7 seconds replace the first
  // pause, which would otherwise be 1, so the total is 13. The later pauses still grow by retry
  // number and do not start again at 1.
  llm.script({FakeLlm::error(429, "rate_limit_error", "slow down", 7), FakeLlm::overloaded(),
              FakeLlm::error(500, "api_error", "boom"),
              FakeLlm::tool_call(kit::report("상", "02-555-1234"))});
  const auto r = make()->judge(target, small_evidence());
  EXPECT_EQ(r.phone, "02-555-1234");
  EXPECT_EQ(llm.count(), 4u);
  // retry-after 7, then growing pauses 2 and 4 for the second and third retry
  EXPECT_DOUBLE_EQ(clock.slept_total(), 7 + 2 + 4);
}

TEST_F(JudgeTest, GivesUpAfterFourRetries) {
  // The single scripted error answers all five requests, the first and four retries. The four
  // pauses double from 1 to 8 and make 15 seconds on the fake clock; no pause follows the last
  // attempt.
  llm.script({FakeLlm::overloaded()});
  try {
    make()->judge(target, small_evidence());
    ADD_FAILURE();
  } catch (const judging::ApiError& e) {
    EXPECT_EQ(e.status(), 529);
  }
  EXPECT_EQ(llm.count(), 5u);
  EXPECT_DOUBLE_EQ(clock.slept_total(), 1 + 2 + 4 + 8);
}

TEST(MessagesClient, ConnectionFailuresAreRetriedThenRaised) {
  util::FakeClock clock;
  // Declared outside the block so that the address outlives the server it belonged to.
  std::string dead;
  {
    FakeLlm gone;  // its address and port are free once it stops
    dead = gone.base_url();
  }
  judging::MessagesClientOptions o;
  o.api_key = "k";
  o.base_url = dead;
  o.timeout = 5;
  judging::MessagesClient client(o, clock);
  // Refused connections follow the same pause schedule as overload answers. The transport error
  // itself reaches the caller and is not turned into an ApiError, as no HTTP status exists.
  EXPECT_THROW(client.create(json::object()), sources::TransportError);
  EXPECT_DOUBLE_EQ(clock.slept_total(), 1 + 2 + 4 + 8);
}

TEST_F(JudgeTest, ClientAsksAPlainQuestion) {
  llm.script({FakeLlm::text_answer("OK")});
  judging::MessagesClientOptions o;
  o.api_key = "sk-test-key";
  o.base_url = llm.base_url();
  judging::MessagesClient client(o, clock);
  EXPECT_EQ(client.ask("claude-test-1", "OK라고만 답해", 10), "OK");
  const json body = llm.bodies().at(0);
  // ask() sends the limit as given. The floor of 1024 applies to judgements, not to the client.
  EXPECT_EQ(body["max_tokens"], 10);
  EXPECT_EQ(body["model"], "claude-test-1");
  EXPECT_EQ(body["messages"][0]["content"], "OK라고만 답해");
}

TEST_F(JudgeTest, TokenFiguresPerCallAndTotals) {
  kit::LlmUsage u;
  u.input = 100;
  u.output = 40;
  u.cache_read = 30;
  u.cache_write = 20;
  llm.script({FakeLlm::tool_call(kit::report("상", "02-555-1234"), u)});
  auto judge = make();
  // Before any call the figures are zero, not absent.
  EXPECT_EQ(judge->last_usage(), judging::TokenPair(0, 0));
  judge->judge(target, small_evidence());
  // The input figure includes cached tokens: 100 fresh, 30 read and 20 written make 150. The cache
  // pair is in the order read, write.
  EXPECT_EQ(judge->last_usage(), judging::TokenPair(150, 40));
  EXPECT_EQ(judge->last_cache(), judging::TokenPair(30, 20));
  judge->judge(target, small_evidence());
  // Totals grow across calls while the last figures are replaced: twice 150 gives 300, and twice
  // 40 gives 80.
  EXPECT_EQ(judge->input_tokens(), 300);
  EXPECT_EQ(judge->output_tokens(), 80);
  EXPECT_EQ(judge->cache_read_tokens(), 60);
  EXPECT_EQ(judge->cache_write_tokens(), 40);

  // Another thread has made no call of its own.
  judging::TokenPair other{-1, -1};
  // The last figures belong to the calling thread, so a new thread sees zeros even though this
  // judge has made two calls. The start value of -1 proves that the thread did write, and join()
  // makes reading the result sound.
  std::thread([&] { other = *judge->last_usage(); }).join();
  EXPECT_EQ(other, judging::TokenPair(0, 0));
}

TEST_F(JudgeTest, ConcurrentCallsKeepTheirOwnFigures) {
  // Answers by content and not by turn, since the order in which eight threads arrive is not
  // fixed.
  llm.route("POST", "/v1/messages", [](const kit::RecordedRequest& r) {
    // The user message names the company; answer with usage that depends on it.
    const bool second = r.body.find("둘째상사") != std::string::npos;
    kit::LlmUsage u;
    u.input = second ? 200 : 100;
    u.output = second ? 20 : 10;
    return FakeLlm::tool_call(kit::report("상", "02-555-1234"), u);
  });
  auto judge = make();
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes its own element and the vector never moves.
  std::vector<judging::TokenPair> seen(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      const auto c = company(i % 2 ? "둘째상사" : "첫째상사");
      judge->judge(c, small_evidence());
      // Has to be read on the thread that made the call, right after it, because another thread
      // would see its own figures.
      seen[i] = *judge->last_usage();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(seen[i], i % 2 ? judging::TokenPair(200, 20) : judging::TokenPair(100, 10)) << i;
  // The totals are shared by all threads and must lose no update: 800 and 400 make 1200.
  EXPECT_EQ(judge->input_tokens(), 4 * 200 + 4 * 100);
}

// ---- the user message

TEST(BuildUserPrompt, TargetLines) {
  // With no evidence the prompt still carries the heading, and it ends there without a line break.
  records::Evidence none;
  EXPECT_EQ(judging::build_user_prompt(
                company("가나상사", "홍길동", "서울 중구 세종대로 1", "도매", "123-45-67890"), none),
            "[대상 업체]\n상호: 가나상사\n대표자: 홍길동\n주요사업: 도매\n주소: 서울 중구 세종대로 1\n"
            "사업자등록번호: 123-45-67890\n\n[근거 자료]");
  // Missing representative, business and address show as (미상), but a missing registration number
  // drops its whole line.
  EXPECT_EQ(judging::build_user_prompt(company("가나상사"), none),
            "[대상 업체]\n상호: 가나상사\n대표자: (미상)\n주요사업: (미상)\n주소: (미상)\n\n[근거 자료]");
}

TEST(BuildUserPrompt, RepresentativeLine) {
  struct Case {
    const char* ceo;
    const char* line;
  };
  // The length counts name characters and stars, without spaces or a bracketed title: 김 * * gives
  // 3 and 남궁**(대표) gives 4. The surname is simply the first character, hence 남. A name that begins
  // with a star has no surname to compare and stays as it is, and blanks count as unknown.
  const Case cases[] = {
      {"김 * *", "김 * * (가려진 이름: 성 '김', 전체 3글자. 근거의 대표 이름이 성이 같고 3글자면 일치)"},
      {"남궁**(대표)",
       "남궁**(대표) (가려진 이름: 성 '남', 전체 4글자. 근거의 대표 이름이 성이 같고 4글자면 일치)"},
      {"*철수", "*철수"},
      {"김철수", "김철수"},
      {"", "(미상)"},
      {"  ", "(미상)"},
  };
  for (const auto& c : cases) EXPECT_EQ(judging::representative_line(c.ceo), c.line) << c.ceo;
}

TEST(BuildUserPrompt, EvidenceItemsInOrderWithTheirLineForms) {
  records::Evidence ev;
  records::PublicMatch pm;
  pm.confidence = records::MatchGrade::high;
  pm.reason = "상호·대표자 일치";
  pm.address = "서울 중구 세종대로 1";
  pm.phone = "02-111-2222";
  pm.homepage = "gana.example";
  pm.bizno = "1234567890";
  ev.public_match = pm;
  // The last two arguments are the lot address and the road address. With no road address the lot
  // address is printed; the next item has both, and the road address wins.
  ev.local.push_back(kit::local_item("가나상사", "https://gana.example", "도매", "서울 중구 태평로 1", ""));
  ev.local.push_back(
      kit::local_item("가나상사 2호점", "", "도매", "서울 중구 태평로 1", "서울 중구 세종대로 9"));
  ev.web.push_back(kit::web_item("가나상사 소개", "https://dir.example/gana", "전화 02-111-2222"));
  ev.web.push_back(kit::web_item("가나상사 - 구글", "", "요약만 있음", true));
  ev.pages.push_back(kit::page("https://gana.example", "하단 내용 02-111-2222", "가나상사", "도매 전문"));
  ev.pages.push_back(kit::failed_page("https://gana.example/contact", "HTTP 404"));
  // Only the URL and the text reach the prompt; the developer note passed last does not appear in
  // it.
  ev.pages.push_back(kit::play_page("https://play.google.com/store/apps/details?id=x",
                                    "앱 지원 전화 02-111-2222", "개발자: 가나상사"));

  const std::string prompt = judging::build_user_prompt(company("가나상사"), ev);
  // One running number spans registry, local, web and page items in that order, and failed pages
  // take a number too. The last item ends without a line break.
  const std::string expected =
      "[대상 업체]\n상호: 가나상사\n대표자: (미상)\n주요사업: (미상)\n주소: (미상)\n\n[근거 자료]\n"
      "(1) 공정위 통신판매사업자 정보 (신뢰도 높은 공식 등록 정보)\n"
      "   상호·대표자 일치 여부: 상호·대표자 일치\n"
      "   주소: 서울 중구 세종대로 1\n"
      "   전화: 02-111-2222\n"
      "   도메인: gana.example\n"
      "   사업자등록번호: 1234567890\n"
      "(2) 네이버 지역 검색: 가나상사 | 분류 도매 | 주소 서울 중구 태평로 1 | 링크 https://gana.example\n"
      "(3) 네이버 지역 검색: 가나상사 2호점 | 분류 도매 | 주소 서울 중구 세종대로 9 | 링크 \n"
      "(4) 네이버 웹 검색: 가나상사 소개\n"
      "   URL: https://dir.example/gana\n"
      "   요약: 전화 02-111-2222\n"
      "(5) 구글 웹 검색: 가나상사 - 구글\n"
      "   URL: (구글이 주소를 알려 주지 않음 - 요약만 참고)\n"
      "   요약: 요약만 있음\n"
      "(6) 홈페이지 발췌 URL: https://gana.example\n"
      "   제목: 가나상사\n"
      "   설명: 도매 전문\n"
      "   --- 하단·연락처 관련 내용 ---\n"
      "하단 내용 02-111-2222\n"
      "(7) 홈페이지 열람 실패 URL: https://gana.example/contact (사유: HTTP 404)\n"
      "(8) 구글 플레이 앱 지원 정보 URL: https://play.google.com/store/apps/details?id=x\n"
      "앱 지원 전화 02-111-2222";
  EXPECT_EQ(prompt, expected);
}

TEST(BuildUserPrompt, OnlyFiveLocalAndSixteenWebItems) {
  records::Evidence ev;
  for (int i = 0; i < 7; ++i)
    ev.local.push_back(kit::local_item("지역" + std::to_string(i), "", "", "주소", ""));
  for (int i = 0; i < 20; ++i)
    ev.web.push_back(kit::web_item("웹" + std::to_string(i), "https://w.example/" + std::to_string(i), ""));
  // Pages have no cap that these six reach, unlike the 7 local and 20 web items, which are cut to
  // their first 5 and 16.
  for (int i = 0; i < 6; ++i)
    ev.pages.push_back(kit::failed_page("https://p.example/" + std::to_string(i), "x"));
  const std::string prompt = judging::build_user_prompt(company("가나상사"), ev);
  EXPECT_NE(prompt.find("지역4 |"), std::string::npos);
  EXPECT_EQ(prompt.find("지역5 |"), std::string::npos);
  // The line break after the number makes the title match in full, so a longer number that starts
  // with the same digits is not mistaken for it.
  EXPECT_NE(prompt.find("웹 검색: 웹15\n"), std::string::npos);
  EXPECT_EQ(prompt.find("웹 검색: 웹16\n"), std::string::npos);
  // 5 local + 16 web + all 6 pages
  EXPECT_NE(prompt.find("(27) 홈페이지 열람 실패 URL: https://p.example/5 (사유: x)"), std::string::npos);
}

}  // namespace
}  // namespace telvane
