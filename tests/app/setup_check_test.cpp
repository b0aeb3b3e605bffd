// The setup check against the kit's loopback services: the tagged lines for a working set of
// services and for each service failing or refusing its key; and `check` run for real.
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "app/setup_check.h"
#include "judging/engine.h"
#include "kit/fake_google.h"
#include "kit/fake_judge_server.h"
#include "kit/fake_llm.h"
#include "kit/fake_naver.h"
#include "kit/fake_nts.h"
#include "kit/isolated_program.h"
#include "kit/ledger_rows.h"
#include "kit/run_program.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "store/config.h"
#include "store/db.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;
using kit::Reply;

// A loopback address where nothing listens.
constexpr const char* kNobody = "http://127.0.0.1:1";

// Splits at line ends; the last line end does not produce an extra empty entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Expected lines; one ending in "*" matches every line that begins with the rest.
void expect_lines(const std::vector<std::string>& got, const std::vector<std::string>& want,
                  const std::string& what) {
  // Stops here when the counts differ, since the loop below uses the same index in both lists.
  ASSERT_EQ(got.size(), want.size()) << what << "\n" << testing::PrintToString(got);
  for (std::size_t i = 0; i < want.size(); ++i) {
    // For a pattern with a star, rfind starting at 0 can match only at the beginning, so 0 means
    // that the line starts with the pattern.
    if (!want[i].empty() && want[i].back() == '*')
      EXPECT_EQ(got[i].rfind(want[i].substr(0, want[i].size() - 1), 0), 0u)
          << what << ": line " << i << " " << got[i];
    else
      EXPECT_EQ(got[i], want[i]) << what << ": line " << i;
  }
}

// The services, all answering as they should.
struct World {
  // Builds a set of services in which each probe of the check succeeds. A test then changes a
  // setting or one service's answer, and calls config() afterwards.
  World() {
    // Clears the settings from the process environment, so that values from the developer's
    // machine do not mix with those written to the file.
    env.unset_settings();
    naver.web_answer("Orvenna", {{"Orvenna 경영컨설팅", "https://orvenna.example", "서울 경영컨설팅"}});
    naver.local_answer("Orvenna", {{"오르벤나", "", "서울특별시 중구 세종대로 1", "", "경영컨설팅", ""}});
    // From here on the fake service refuses other keys, which lets a test provoke a refusal by
    // changing just the setting.
    naver.require_keys("naver-id", "naver-secret");
    llm.script({kit::FakeLlm::text_answer("OK")});
    google.search_answer(
        "Orvenna 서울 경영컨설팅",
        R"({"organic":[{"title":"Orvenna","link":"https://orvenna.example/","snippet":"경영컨설팅"}]})");
    google.require_key("serper-key");
    nts.set_status("1248100998", {"계속사업자", "", "부가가치세 일반과세자"});
    // A key with a plus and equals signs, so a mistake in its URL encoding shows up as a refusal.
    nts.require_key("nts+key==");
    // Filled in last, because the addresses come from servers that are already running. Judging
    // starts out local, and the judging server's address is set as well, so a test needs to change
    // only JUDGE_MODE.
    settings = {{"NAVER_CLIENT_ID", "naver-id"},      {"NAVER_CLIENT_SECRET", "naver-secret"},
                {"NAVER_BASE_URL", naver.base_url()}, {"JUDGE_MODE", "local"},
                {"ANTHROPIC_API_KEY", "model-key"},   {"ANTHROPIC_BASE_URL", llm.base_url()},
                {"CLAUDE_MODEL", "claude-test"},      {"JUDGE_SERVER_URL", judge.base_url()},
                {"SERPER_API_KEY", "serper-key"},     {"SERPER_BASE_URL", google.base_url()},
                {"NTS_SERVICE_KEY", "nts+key=="},     {"NTS_BASE_URL", nts.base_url()}};
  }
  // The settings in the form of a .env file, used both by config() and by the test that runs the
  // real program.
  std::string env_text() const {
    std::string s;
    for (const auto& [k, v] : settings) s += k + "=" + v + "\n";
    return s;
  }
  // Writes the file anew and loads it through the program's own loader, so the settings take the
  // same way as in real use. Changes made to the map after this call have no effect on the
  // returned value.
  store::Config config() const {
    std::ofstream(home / ".env", std::ios::binary) << env_text();
    return store::load_config(home / ".env");
  }

  // Declared first and so destroyed last: the environment is put back after the servers are gone.
  kit::ScopedEnv env;
  kit::FakeNaver naver;
  kit::FakeLlm llm;
  kit::FakeGoogle google;
  kit::FakeNts nts;
  kit::FakeJudgeServer judge;
  std::map<std::string, std::string> settings;
  kit::TempDir home;
};

// The line numbers matter, since the cases below edit this list by index: 0 and 1 are Naver, 2 the
// judge, 3 and 4 Google, 5 the business status, 6 and 7 the notices, and 8 the closing line.
const std::vector<std::string> kAllWell = {
    "[정상] 네이버 웹문서 검색 연결 (결과 1건)",
    "[정상] 네이버 지역 검색 연결",
    "[정상] Claude API 연결 (모델 claude-test): OK",
    "[정상] 구글 검색(Serper) 연결 (결과 1건, 1크레딧 사용)",
    "[정보] 구글 중간 링크(goto) 0건 → 실제 주소 확인 0건, 주소 없이 요약만 쓰는 결과 0건",
    "[정상] 국세청 사업자 상태조회 연결 (시험 조회 1건)",
    "[정보] 텔레그램 알림: 미설정",
    "[정보] 메일 알림: 미설정",
    "모든 확인 통과",
};
constexpr const char* kFix = "위 항목을 .env 파일에서 고친 뒤 다시 실행하세요.";

TEST(SetupCheck, TagsForWorkingAndFailingServices) {
  struct Case {
    const char* what;
    // Changes the world before its settings are written and loaded.
    std::function<void(World&)> setup;
    // The expected lines made from the all-well lines.
    std::function<void(World&, std::vector<std::string>&)> expect;
    // Lines tagged as an error make the check fail. A warning, such as a Naver application without
    // local search, or a note about something not set up does not.
    bool passes;
  };
  // Makes an edit that swaps one line. The index and the text are captured by value, because the
  // returned function is used long after this call has ended.
  auto replace = [](std::size_t i, std::string line) {
    return [i, line](World&, std::vector<std::string>& l) { l[i] = line; };
  };
  const Case cases[] = {
      {"all well", [](World&) {}, [](World&, std::vector<std::string>&) {}, true},
      {"Naver refuses the keys", [](World& w) { w.settings["NAVER_CLIENT_SECRET"] = "wrong"; },
       [](World&, std::vector<std::string>& l) {
         // The refusal shows the status and the body of the service's answer, followed by what to
         // look at.
         l[0] =
             "[네이버 인증 오류 401 {\"errorMessage\":\"Authentication failed\",\"errorCode\":\"024\"}] "
             "NAVER_CLIENT_ID/SECRET이 맞는지, 그 애플리케이션에 '웹문서' API가 들어 있는지 확인하세요.";
         l.erase(l.begin() + 1);  // no local probe with refused keys
       },
       false},
      {"Naver application without local search",
       [](World& w) { w.naver.local_sequence({Reply::json(R"({"errorCode":"024"})", 401)}); },
       replace(1,
               "[주의] 네이버 지역 검색 인증 실패 - 같은 애플리케이션에 '지역' API가 있는지 확인하세요 "
               "(없어도 동작은 "
               "하지만 정확도가 조금 떨어집니다)"),
       true},
      {"Naver unreachable", [](World& w) { w.settings["NAVER_BASE_URL"] = kNobody; },
       [](World&, std::vector<std::string>& l) {
         // An unreachable service is not treated like refused keys: the local search is still
         // tried, so both Naver lines turn into errors.
         l[0] =
             "[오류] 네이버 웹문서 검색: 응답을 받지 못했습니다 - 인터넷 연결과 .env의 NAVER_BASE_URL을 "
             "확인하세요";
         l[1] =
             "[오류] 네이버 지역 검색: 응답을 받지 못했습니다 - 인터넷 연결과 .env의 NAVER_BASE_URL을 "
             "확인하세요";
       },
       false},
      {"Naver quota used up",
       [](World& w) { w.naver.web_sequence({Reply::json(R"({"errorCode":"012"})", 429)}); },
       replace(0,
               "[오류] 네이버 웹문서 검색: 호출 한도 초과 - 네이버 API HUB에서 오늘 호출량을 확인하고 내일 "
               "다시 실행하세요"),
       false},
      {"model refuses the key",
       [](World& w) {
         // The world has already scripted an OK answer; the expected line shows that this refusal
         // is what the probe receives instead.
         w.llm.script({kit::FakeLlm::error(401, "authentication_error", "invalid x-api-key")});
       },
       replace(2, "[오류] Claude API: HTTP 401: invalid x-api-key - .env의 ANTHROPIC_API_KEY를 확인하세요"),
       false},
      {"model unknown",
       [](World& w) { w.llm.script({kit::FakeLlm::error(404, "not_found_error", "model: claude-test")}); },
       replace(2,
               "[오류] Claude API: HTTP 404: model: claude-test - .env의 CLAUDE_MODEL(모델 이름)과 "
               "ANTHROPIC_API_KEY를 확인하세요"),
       false},
      {"model service unreachable", [](World& w) { w.settings["ANTHROPIC_BASE_URL"] = kNobody; },
       replace(2, "[오류] Claude API: 접속 실패(*"), false},
      {"judging server answers", [](World& w) { w.settings["JUDGE_MODE"] = "server"; },
       [](World& w, std::vector<std::string>& l) {
         // Taken from the rule version in the code and the running server's address, as the port
         // is not known beforehand. The model's line gives way to the judging server's line.
         l[2] = "[정상] 판단 서버 연결됨 (규칙 " + std::string(judging::RULE_VERSION) + ") (" +
                w.judge.base_url() + ")";
       },
       true},
      {"judging server unreachable",
       [](World& w) {
         // Both settings are needed: with local judging the server's address would not matter.
         w.settings["JUDGE_MODE"] = "server";
         w.settings["JUDGE_SERVER_URL"] = kNobody;
       },
       replace(2, "[오류] 판단 서버에 연결하지 못함(*"), false},
      {"judging server refuses this program",
       [](World& w) {
         // The server can be reached but refuses. The expected line fixes no more than the error
         // tag.
         w.settings["JUDGE_MODE"] = "server";
         w.judge.set_health(kit::FakeJudgeServer::refusal(401, "등록되지 않은 고객입니다"));
       },
       replace(2, "[오류] *"), false},
      {"Google refuses the key", [](World& w) { w.settings["SERPER_API_KEY"] = "wrong"; },
       [](World&, std::vector<std::string>& l) {
         l[3] = "[오류] 구글 검색(Serper): 인증 실패 - .env의 SERPER_API_KEY를 확인하세요";
         // The line counting redirect links follows a successful search, so a failed one leaves 8
         // lines instead of 9.
         l.erase(l.begin() + 4);
       },
       false},
      {"Google fails", [](World& w) { w.google.search_sequence({Reply::text("busy", 503)}); },
       [](World&, std::vector<std::string>& l) {
         // A 503 is reported as no answer received, and not as a problem with the key.
         l[3] =
             "[오류] 구글 검색(Serper): 응답을 받지 못했습니다 - 인터넷 연결과 .env의 SERPER_BASE_URL을 "
             "확인하세요";
         l.erase(l.begin() + 4);
       },
       false},
      {"Google answers no JSON",
       [](World& w) { w.google.search_sequence({Reply::html("<html>gateway</html>")}); },
       [](World&, std::vector<std::string>& l) {
         // The status is fine but the body is a web page, so the advice points to the address in
         // the settings.
         l[3] = "[오류] 구글 검색(Serper): 응답을 읽지 못했습니다 - .env의 SERPER_BASE_URL을 확인하세요";
         l.erase(l.begin() + 4);
       },
       false},
      {"business-status service refuses the key", [](World& w) { w.settings["NTS_SERVICE_KEY"] = "other"; },
       replace(5,
               "[오류] 국세청 상태조회 인증 실패 - NTS_SERVICE_KEY(Decoding 키)와 활용신청 승인 여부를 "
               "확인하세요."),
       false},
      {"business-status service unreachable", [](World& w) { w.settings["NTS_BASE_URL"] = kNobody; },
       replace(5, "[오류] 국세청 상태조회 접속 실패: *"), false},
      {"business-status service answers no JSON",
       [](World& w) { w.nts.answer("POST", kit::kNtsStatusPath, Reply::html("<html>점검 중</html>")); },
       replace(5,
               "[오류] 국세청 상태조회 응답 해석 실패: <html>점검 중</html> - 인터넷 연결과 .env의 "
               "NTS_SERVICE_KEY(Decoding 키), NTS_BASE_URL을 확인하세요"),
       false},
      {"no Google and no business-status keys",
       [](World& w) {
         w.settings.erase("SERPER_API_KEY");
         w.settings.erase("NTS_SERVICE_KEY");
       },
       [](World&, std::vector<std::string>& l) {
         l[3] = "[정보] 구글 검색: 미설정 (SERPER_API_KEY 비어 있음 - 네이버만 사용)";
         l[4] = "[정보] 국세청 폐업 조회: 미설정 (NTS_SERVICE_KEY 비어 있음 - 검색 결과의 폐업 표시만 사용)";
         l.erase(l.begin() + 5);
       },
       true},
      {"notices configured",
       [](World& w) {
         // Each notice needs two settings here: the bot token and the chat id for Telegram, the
         // host and the recipient for mail.
         w.settings["TELEGRAM_BOT_TOKEN"] = "1:abc";
         w.settings["TELEGRAM_CHAT_ID"] = "42";
         w.settings["SMTP_HOST"] = "127.0.0.1";
         w.settings["MAIL_TO"] = "office@example.kr";
       },
       [](World&, std::vector<std::string>& l) {
         l[6] = "[정보] 텔레그램 알림: 설정됨";
         l[7] = "[정보] 메일 알림: 설정됨";
       },
       true},
      {"half of the notice settings",
       [](World& w) {
         // One setting out of each pair still counts as not set up, so the expected lines are
         // those of the all-well case, and the check passes.
         w.settings["TELEGRAM_BOT_TOKEN"] = "1:abc";
         w.settings["MAIL_TO"] = "office@example.kr";
       },
       [](World&, std::vector<std::string>&) {}, true},
  };
  for (const auto& c : cases) {
    // A new world for each case, so that used-up answers and changed settings do not carry over.
    World w;
    c.setup(w);
    auto want = kAllWell;
    // Given the world too, because the judging server's line contains an address known only at run
    // time.
    c.expect(w, want);
    // Done after the edits and through back(), since removed lines may have shifted the closing
    // line from index 8.
    if (!c.passes) want.back() = kFix;
    util::FakeClock clock;
    std::ostringstream out;
    const bool passed = app::setup_check(w.config(), out, clock);
    EXPECT_EQ(passed, c.passes) << c.what;
    expect_lines(lines_of(out.str()), want, c.what);
  }
}

// A missing key is reported without contacting the service, while the optional services are still
// probed, so one run shows all that has to be corrected.
TEST(SetupCheck, MissingKeysSkipTheSearchAndJudgingProbesButNotTheRest) {
  World w;
  w.settings.erase("NAVER_CLIENT_ID");
  w.settings.erase("ANTHROPIC_API_KEY");
  // Local judging is what makes the model key necessary; the judging server does without it.
  w.settings["JUDGE_MODE"] = "local";
  util::FakeClock clock;
  std::ostringstream out;
  EXPECT_FALSE(app::setup_check(w.config(), out, clock));
  // Three probes shrink to two lines here: one for the Naver keys in place of its two searches,
  // and one for the model key. The lines from index 3 to 7 follow unchanged.
  expect_lines(lines_of(out.str()),
               {"[누락] 네이버 검색 키 (설정 마법사 1단계 '네이버 검색 키'에서 입력)",
                "[누락] ANTHROPIC_API_KEY (Claude API 키)", kAllWell[3], kAllWell[4], kAllWell[5],
                kAllWell[6], kAllWell[7], kFix},
               "missing keys");
  // Counted at the servers, because the printed lines alone would not show a request that was sent
  // in vain.
  EXPECT_EQ(w.naver.count(), 0u);
  EXPECT_EQ(w.llm.count(), 0u);
  EXPECT_EQ(w.judge.count(), 0u);
  EXPECT_EQ(w.google.count(), 1u);
  EXPECT_EQ(w.nts.count(), 1u);
}

// Holds the probes to one small request per service and kind. A larger number of requests or
// results would make each check use more of the user's quota.
TEST(SetupCheck, ProbesSendTheFixedValues) {
  World w;
  util::FakeClock clock;
  std::ostringstream out;
  ASSERT_TRUE(app::setup_check(w.config(), out, clock)) << out.str();
  const auto web = w.naver.requests(kit::kNaverWebPath);
  ASSERT_EQ(web.size(), 1u);
  EXPECT_EQ(web[0].param("query"), "Orvenna");
  // A single result is enough to show that the search works.
  EXPECT_EQ(web[0].param("display"), "1");
  const auto local = w.naver.requests(kit::kNaverLocalPath);
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0].param("display"), "1");
  const auto bodies = w.llm.bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["model"], "claude-test");
  // The model is asked for a two-letter answer, so its length is kept short as well.
  EXPECT_EQ(bodies[0]["max_tokens"], 10);
  EXPECT_EQ(bodies[0]["messages"][0]["content"], "OK라고만 답해");
  const auto searches = w.google.requests(kit::kGoogleSearchPath);
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(kit::FakeGoogle::query_of(searches[0]), "Orvenna 서울 경영컨설팅");
  const auto status = w.nts.requests(kit::kNtsStatusPath);
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(kit::FakeNts::numbers_of(status[0]), std::vector<std::string>{"1248100998"});
}

TEST(SetupCheck, BusinessStatusKeyIsEncodedExactlyOnce) {
  struct Case {
    const char* key;      // as written in the settings
    const char* on_wire;  // the serviceKey of the request target
  };
  // The key may be written plain or already encoded, and both must reach the service alike.
  // Encoding the second form again would turn %2B into %252B, and sending the first as it is would
  // let the plus be read as a space.
  const Case cases[] = {
      {"nts+key==", "serviceKey=nts%2Bkey%3D%3D"},
      {"nts%2Bkey%3D%3D", "serviceKey=nts%2Bkey%3D%3D"},
  };
  for (const auto& c : cases) {
    World w;
    w.settings["NTS_SERVICE_KEY"] = c.key;
    util::FakeClock clock;
    std::ostringstream out;
    EXPECT_TRUE(app::setup_check(w.config(), out, clock)) << c.key << "\n" << out.str();
    const auto status = w.nts.requests(kit::kNtsStatusPath);
    ASSERT_EQ(status.size(), 1u);
    // Compares the raw request target, because the decoded parameter checked next cannot show how
    // the key was written on the way.
    EXPECT_NE(status[0].target.find(c.on_wire), std::string::npos) << c.key << ": " << status[0].target;
    EXPECT_EQ(status[0].param("serviceKey"), "nts+key==") << c.key;
  }
}

TEST(SetupCheck, ResolveNoticeComesBeforeTheSearchAndItsAnswerAfterTheCounters) {
  World w;
  w.settings["GOOGLE_RESOLVE"] = "true";
  // Both results carry a redirect link instead of the real address, which gives the resolve step
  // something to do.
  w.google.search_answer(
      "Orvenna 서울 경영컨설팅",
      R"({"organic":[{"title":"Orvenna","link":"https://www.google.com/goto?url=x1","snippet":"경영컨설팅"},)"
      R"({"title":"Orvenna 2","link":"https://www.google.co.kr/goto?url=x2","snippet":"서울"}]})");
  // The first link comes back as a real address and the second still as a redirect, hence the
  // counters below: 2 links, 1 resolved, 1 left with its summary alone.
  w.google.resolve_sequence({Reply::json(
      R"({"organic":[{"link":"https://orvenna.example/"},{"link":"https://www.google.co.kr/goto?url=x2"}],"retryAfter":0})")});
  util::FakeClock clock;
  std::ostringstream out;
  app::setup_check(w.config(), out, clock);
  const auto l = lines_of(out.str());
  // Indexes up to 6 are read below, so at least 7 lines must be there.
  ASSERT_GE(l.size(), 7u) << out.str();
  // The notice takes index 3 and pushes the Google lines down by one. It has to come first, as the
  // user would otherwise wait without knowing why.
  EXPECT_EQ(l[3], "[정보] 구글 링크 확인(GOOGLE_RESOLVE) 시험 중 - 최대 약 35초 걸립니다...");
  EXPECT_EQ(l[4], "[정상] 구글 검색(Serper) 연결 (결과 2건, 1크레딧 사용)");
  EXPECT_EQ(l[5], "[정보] 구글 중간 링크(goto) 2건 → 실제 주소 확인 1건, 주소 없이 요약만 쓰는 결과 1건");
  EXPECT_EQ(l[6].rfind("[정보] /resolve 응답: 응답 키: ", 0), 0u) << l[6];

  // The standard world answers with a direct link. Even with resolving switched on there is
  // nothing to resolve, so the line says so and the service receives no resolve request.
  World plain;
  plain.settings["GOOGLE_RESOLVE"] = "true";
  std::ostringstream out2;
  app::setup_check(plain.config(), out2, clock);
  const auto l2 = lines_of(out2.str());
  ASSERT_GE(l2.size(), 7u);
  EXPECT_EQ(l2[6], "[정보] /resolve 응답: 호출 안 함(goto 링크 없음)");
  EXPECT_EQ(plain.google.count(kit::kGoogleResolvePath), 0u);
}

// `check` run for real: no run lock, the ledger untouched, exit status 0 either way.
class CheckCommandTest : public ::testing::Test {
 protected:
  // Same layout as a user's installation, with an empty home: no .env file is written here, which
  // the last test relies on.
  CheckCommandTest() {
    fs::create_directories(root / "scratch");
    fs::create_directories(home());
    telcon = kit::isolated_program(TELCON_PATH, home());
    telcon.timeout_seconds = 60;
  }
  fs::path home() const { return root / "home"; }
  kit::ProgramResult run() { return kit::run_program(telcon, {"check"}, root / "scratch"); }

  kit::TempDir root;
  kit::Program telcon;
};

TEST_F(CheckCommandTest, WorkingServicesPassWhileARunHoldsTheLockAndTheLedgerStaysAsItWas) {
  World w;
  // The world's servers live in this process and must outlast the run, so w stays in scope until
  // the end of the test.
  std::ofstream(home() / ".env", std::ios::binary) << w.env_text();
  const auto ledger = home() / "data" / "companies.db";
  {
    auto db = store::connect(ledger);
    kit::add_company(db, "가나상사", {{"status", "미확보"}});
  }
  // Read after the connection is closed, so that the comparison below sees the file in its settled
  // state.
  const std::string before = kit::read_file(ledger);
  // Names this live process as the holder. A command that takes the lock would be refused, so the
  // passing run shows that check does not ask for it.
  std::ofstream(home() / "data" / "run.lock", std::ios::binary) << ::getpid();

  const auto r = run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  expect_lines(lines_of(r.out), kAllWell, "telcon check");
  EXPECT_EQ(kit::read_file(home() / "data" / "run.lock"), std::to_string(::getpid()));
  // Compares the bytes of the whole file, which also catches a change that leaves the company rows
  // alone.
  EXPECT_EQ(kit::read_file(ledger), before);
  // SQLite may keep new data in the write-ahead log beside the ledger, where the comparison above
  // would miss it. The log may exist, but must be empty.
  EXPECT_FALSE(fs::exists(home() / "data" / "companies.db-wal") &&
               fs::file_size(home() / "data" / "companies.db-wal") > 0);
}

// The verdict is in the closing line and not in the exit status, which is 0 although the check did
// not pass.
TEST_F(CheckCommandTest, NothingSetUpFailsWithExitStatusZero) {
  const auto r = run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Without a model key the judging server is the judge, so no model key is missing.
  expect_lines(lines_of(r.out),
               {"[누락] 네이버 검색 키 (설정 마법사 1단계 '네이버 검색 키'에서 입력)",
                "[정보] 구글 검색: 미설정 (SERPER_API_KEY 비어 있음 - 네이버만 사용)",
                "[정보] 국세청 폐업 조회: 미설정 (NTS_SERVICE_KEY 비어 있음 - 검색 결과의 폐업 표시만 사용)",
                "[정보] 텔레그램 알림: 미설정", "[정보] 메일 알림: 미설정", kFix},
               "nothing set up");
  // The previous test had a lock file in place; here none existed, and the command must not leave
  // one behind.
  EXPECT_FALSE(fs::exists(home() / "data" / "run.lock"));
}

}  // namespace
}  // namespace telvane
