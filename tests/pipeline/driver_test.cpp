// The detail check of a queue on the loopback kit: Naver, web sites and a language model (or
// the judging server) are fakes; the ledger, the clients, the engines and the pool are real.
#include "app/stage_options.h"
#include "pipeline/detail_check.h"

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "calls/calls.h"
#include "judging/judge.h"
#include "judging/local_engine.h"
#include "judging/remote_engine.h"
#include "kit/fake_judge_server.h"
#include "kit/fake_llm.h"
#include "kit/fake_naver.h"
#include "kit/fake_web.h"
#include "kit/ledger_rows.h"
#include "kit/ledger_test.h"
#include "kit/status_words.h"
#include "sources/fetcher.h"
#include "sources/naver.h"
#include "util/clock.h"
#include "util/dates.h"
#include "util/errors.h"
#include "util/log.h"

namespace telvane::detail_test {

using kit::Fields;
using kit::kRunDate;

// Outside the anonymous namespace so the exported symbol names it in a logged trace.
[[gnu::noinline]] void refuse_second_look() { throw judging::RemoteError("두 번째 판단 거부"); }

namespace {

// The local engine, except that a request made on the thread that built it (the driver's: the
// second look of the verdict application) fails.
class DriverSideFailingEngine : public judging::Engine {
 public:
  explicit DriverSideFailingEngine(judging::Engine& inner) : inner_(inner) {}
  judging::AnswerEnvelope request(const judging::ReducedCompany& company, const judging::Evidence& evidence,
                                  const judging::Options& options, const judging::SharedTable& shared,
                                  bool second_pass,
                                  const std::optional<judging::AiResult>& ai_result) override {
    if (std::this_thread::get_id() == driver_) refuse_second_look();
    return inner_.request(company, evidence, options, shared, second_pass, ai_result);
  }
  judging::ScanAnswer scan(const judging::ReducedCompany& company,
                           const judging::Evidence& evidence) override {
    return inner_.scan(company, evidence);
  }
  std::int64_t input_tokens() const override { return inner_.input_tokens(); }
  std::int64_t output_tokens() const override { return inner_.output_tokens(); }

 private:
  judging::Engine& inner_;
  std::thread::id driver_ = std::this_thread::get_id();
};

// The whole log message of a company's failure: its line and the trace lines under it, up to
// the next timestamped line.
std::string failure_message(const std::string& log, const std::string& name) {
  const auto at = log.find("정밀 조회 실패: " + name + " (");
  if (at == std::string::npos) return {};
  auto end = log.find('\n', at);
  while (end != std::string::npos &&
         (log.compare(end + 1, 9, "Thrown at") == 0 || log.compare(end + 1, 3, "  #") == 0))
    end = log.find('\n', end + 1);
  return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

const std::string FOUND{store::FOUND}, PARTIAL{store::PARTIAL}, REVIEW{store::REVIEW},
    UNFOUND{store::UNFOUND};

// A judging server that runs a step of the test while a judge request waits for its answer:
// `on_first` during a worker's request, `on_second` during a second look (the request that
// carries the first AI result).
class HookedJudgeServer : public kit::FakeJudgeServer {
 public:
  using kit::FakeJudgeServer::FakeJudgeServer;
  std::function<void()> on_first, on_second;

 protected:
  kit::Reply dispatch(const kit::RecordedRequest& r) override {
    if (r.path == "/v1/judge") {
      const auto body = nlohmann::json::parse(r.body, nullptr, false);
      const bool second = body.is_object() && body.contains("ai_result") && body["ai_result"].is_object();
      if (auto& step = second ? on_second : on_first) step();
    }
    return kit::FakeJudgeServer::dispatch(r);
  }
};

std::string page_html(const std::string& name, const std::string& line) {
  return "<html><head><title>" + name + "</title></head><body><p>" + name + "</p><p>" + line +
         "</p></body></html>";
}

class DetailRun : public kit::QueuedLedgerTest {
 protected:
  void SetUp() override {
    kit::QueuedLedgerTest::SetUp();
    util::setup_logging(cfg.log_dir, kRunDate);
    llm.route("POST", "/v1/messages", [this](const kit::RecordedRequest& r) { return llm_answer(r); });
    judging::JudgeOptions jo;
    jo.api_key = "test-key";
    jo.base_url = llm.base_url();
    jo.model = "test-model";
    local = std::make_unique<judging::LocalEngine>(std::make_shared<judging::Judge>(jo, clock));
  }
  void TearDown() override {
    util::shutdown_logging();
    kit::QueuedLedgerTest::TearDown();
  }

  // A company whose home page (its own site) shows `line`, found through this run's light check.
  std::int64_t add_with_home(const std::string& name, const std::string& ceo, const std::string& line,
                             Fields fields = {}) {
    sites.push_back(std::make_unique<kit::FakeWebSite>());
    kit::FakeWebSite& site = *sites.back();
    fields["ceo"] = ceo;
    fields.emplace("address", "서울특별시 강남구 테헤란로 1");
    site.page("/", page_html(name, "대표이사 " + ceo + " | 주소 " + fields["address"] + " | " + line));
    std::int64_t id = add_company(name, fields);
    records::SearchItem item;
    item.title = name + " 공식 홈페이지";
    item.link = site.url("/");
    item.description = name;
    cache[id].web = {item};
    std::lock_guard lock(m);
    homes[name] = site.url("/");
    return id;
  }

  // The model reports, for the company the prompt is about, the number given here.
  void model_says(const std::string& name, const std::string& phone) {
    std::lock_guard lock(m);
    reports[name] = phone;
  }
  kit::Reply llm_answer(const kit::RecordedRequest& r) {
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    std::string prompt = body.is_object() ? body["messages"][0]["content"].dump() : "";
    std::lock_guard lock(m);
    for (const auto& [name, phone] : reports) {
      if (prompt.find(name) == std::string::npos) continue;
      if (phone == "broken") return kit::FakeLlm::text_answer("잘 모르겠습니다");
      const std::string home = homes.count(name) ? homes[name] : "";
      return kit::FakeLlm::tool_call(kit::report("상", phone, "", home, home, "대표자와 주소 일치"));
    }
    return kit::FakeLlm::tool_call(kit::report("없음", ""));
  }

  pipeline::DetailCounts run(judging::Engine& engine) {
    return pipeline::detail_check(con(), app::detail_options(cfg), naver, fetcher, engine, kRunDate, cache,
                                  nullptr);
  }

  std::string day_log() {
    util::shutdown_logging();
    std::ifstream in(util::day_log_path(cfg.log_dir, kRunDate));
    std::stringstream s;
    s << in.rdbuf();
    util::setup_logging(cfg.log_dir, kRunDate);
    return s.str();
  }

  std::map<std::int64_t, std::string> done_map(const pipeline::DetailCounts& counts) {
    std::map<std::int64_t, std::string> out;
    for (const auto& [id, verdict] : counts.done) {
      EXPECT_FALSE(out.count(id)) << "applied twice: " << id;
      out[id] = verdict;
    }
    return out;
  }

  util::FakeClock clock;
  kit::FakeNaver naver_fake;
  kit::FakeLlm llm;
  std::vector<std::unique_ptr<kit::FakeWebSite>> sites;
  sources::NaverClient naver{"id", "secret", naver_fake.base_url(), 10, 10, clock};
  sources::Fetcher fetcher{"TelvaneTest/1.0", 5, 1.0, clock,
                           /*allow_internal=*/true};  // the fake sites are on loopback
  std::unique_ptr<judging::LocalEngine> local;
  pipeline::SearchCache cache;
  std::mutex m;
  std::map<std::string, std::string> reports;
  std::map<std::string, std::string> homes;  // company name -> its home page
};

TEST_F(DetailRun, AQueueThroughTheLocalEngine) {
  cfg.detail_workers = 3;
  const auto found = add_with_home("가람소프트", "홍길동", "가람소프트 대표전화 02-555-1234");
  model_says("가람소프트", "02-555-1234");
  // A number a call showed to be wrong is never stored again.
  const auto wrong = add_with_home("누리상사", "김영수", "누리상사 대표전화 02-777-8888");
  add_bad_number(wrong, "02-777-8888");
  model_says("누리상사", "02-777-8888");
  // The model's answer cannot be read: this company fails and stays queued.
  const auto failing = add_with_home("다온물산", "이민호", "다온물산 대표전화 02-444-9999");
  model_says("다온물산", "broken");
  // Nothing in the light check's results and nothing on Naver: no evidence at all.
  const auto nothing =
      add_company("마루식품", {{"ceo", "박지성"}, {"address", "부산광역시 해운대구 우동 1"}});
  // Two companies showing one number: whichever is applied second sees, on its second look,
  // that the first now holds it.
  const auto twin1 = add_with_home("바다전자", "최수진", "바다전자 고객센터 031-333-4444");
  const auto twin2 = add_with_home("하늘기계", "정우성", "하늘기계 연락처 031-333-4444");
  model_says("바다전자", "031-333-4444");
  model_says("하늘기계", "031-333-4444");
  // Not queued.
  const auto idle = add_company("사랑상회", {{"needs_detail", "0"}});

  auto counts = run(*local);

  auto done = done_map(counts);
  EXPECT_EQ(counts.checked, 5);
  EXPECT_EQ(counts.errors, 1);
  EXPECT_EQ(done.size(), 5u);
  EXPECT_FALSE(done.count(failing));
  EXPECT_FALSE(done.count(idle));

  EXPECT_EQ(done[found], FOUND);
  store::Company c = company(found);
  EXPECT_EQ(c.status, FOUND);
  EXPECT_EQ(c.phone, "02-555-1234");
  EXPECT_EQ(c.found_at, kRunDate);
  EXPECT_EQ(c.needs_detail, 0);
  EXPECT_EQ(c.last_detail, kRunDate);
  EXPECT_EQ(seen(found).size(), 1u);
  auto f = findings(found);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0]["verdict"], FOUND);
  EXPECT_EQ(f[0]["source"], "정밀조회");
  EXPECT_EQ(f[0]["confidence"], "상");
  EXPECT_EQ(f[0]["rule_version"], std::string(judging::RULE_VERSION));

  EXPECT_EQ(company(wrong).phone, "");
  EXPECT_NE(company(wrong).status, FOUND);
  EXPECT_EQ(company(wrong).needs_detail, 0);
  for (auto& row : findings(wrong)) EXPECT_NE(row["phone"], "02-777-8888");

  c = company(failing);
  EXPECT_EQ(c.needs_detail, 1);
  EXPECT_EQ(c.status, UNFOUND);
  EXPECT_EQ(c.detail_count, 0);
  EXPECT_TRUE(findings(failing).empty());
  EXPECT_NE(day_log().find("정밀 조회 실패: 다온물산 ("), std::string::npos);

  EXPECT_EQ(done[nothing], "근거없음");
  EXPECT_GT(naver_fake.count(kit::kNaverWebPath), 0u);  // it was searched, the others were not
  for (const auto& r : naver_fake.requests()) EXPECT_NE(r.param("query").find("마루식품"), std::string::npos);

  // One twin holds the number; the other went to review, its reason naming the first.
  std::int64_t first = company(twin1).phone == "031-333-4444" ? twin1 : twin2;
  std::int64_t second = first == twin1 ? twin2 : twin1;
  EXPECT_EQ(company(first).phone, "031-333-4444");
  EXPECT_EQ(done[first], FOUND);
  EXPECT_EQ(company(second).phone, "");
  EXPECT_EQ(done[second], REVIEW);
  EXPECT_EQ(company(second).status, REVIEW);
  auto second_finding = findings(second).at(0);
  EXPECT_NE(second_finding["reason"].find(company(first).name), std::string::npos)
      << second_finding["reason"];
  EXPECT_EQ(second_finding["reason"].find("@S"), std::string::npos);

  EXPECT_EQ(counts.found, 2);
  EXPECT_EQ(counts.review, 1);
  EXPECT_EQ(counts.closed, 0);
  EXPECT_EQ(counts.ai_skipped, 0);
  EXPECT_EQ(counts.found + counts.partial + counts.review,
            3 + (done[wrong] == PARTIAL || done[wrong] == REVIEW));

  // Everything applied is committed: another connection sees it.
  SQLite::Database other(cfg.db_path.string());
  SQLite::Statement q(other, "SELECT COUNT(*) FROM findings");
  q.executeStep();
  EXPECT_EQ(q.getColumn(0).getInt(), 5);
  EXPECT_NE(sqlite3_get_autocommit(con().getHandle()), 0);
}

TEST_F(DetailRun, AQueueThroughTheJudgingServer) {
  cfg.detail_workers = 1;  // the scripted AI answers in request order
  auto ai = std::make_shared<kit::ScriptedAi>();
  kit::FakeJudgeServer server(ai);
  judging::RemoteEngineOptions o;
  o.base_url = server.base_url();
  o.timeout = 5;
  judging::RemoteEngine remote(o, nullptr, clock);

  // Checked in order of highest id first.
  const auto a = add_with_home("가람소프트", "홍길동", "가람소프트 대표전화 02-555-1234");
  const auto b = add_with_home("누리상사", "김영수", "누리상사 대표전화 02-777-8888");
  // Written by this run and not yet committed: the workers still see it.
  con().exec("BEGIN");
  add_bad_number(b, "02-777-8888");
  auto report = [this](std::string phone, const std::string& name) {
    records::AiResult r;
    r.match = records::MatchGrade::high;
    r.phone = std::move(phone);
    r.homepage = r.evidence_url = homes[name];
    r.reason = "대표자와 주소 일치";
    r.matched = std::vector<std::string>{"대표자", "주소"};
    return r;
  };
  ai->set_script({report("02-777-8888", "누리상사"), report("02-555-1234", "가람소프트")});

  auto counts = run(remote);
  EXPECT_EQ(counts.checked, 2);
  EXPECT_EQ(counts.errors, 0);
  ASSERT_EQ(counts.done.size(), 2u);
  EXPECT_EQ(counts.done[0].first, b);
  EXPECT_EQ(counts.done[1], (pipeline::DoneCheck{a, FOUND}));
  EXPECT_EQ(company(a).phone, "02-555-1234");
  EXPECT_EQ(company(a).status, FOUND);
  EXPECT_EQ(company(b).phone, "");
  EXPECT_EQ(findings(a).at(0)["verdict"], FOUND);

  auto bodies = server.judge_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["options"]["exclude_numbers"], nlohmann::json({"02-777-8888"}));
  EXPECT_EQ(naver_fake.count(), 0u);  // both came with the light check's results
}

// The second look asks the judging server again. While that request waits, the ledger is not
// locked for writing: the call helper (another connection, waiting at most a second for the lock)
// records a call, and what it wrote survives the verdict.
class SecondLookRun : public DetailRun {
 protected:
  struct Outcome {
    pipeline::DetailCounts counts;
    std::string write_error = "not reached";  // "" when the call was recorded
    std::vector<nlohmann::json> bodies;
  };

  // Checks one company through the judging server; while it is judged another program stores
  // its number for another company (so applying the verdict has to look again), and during
  // the second look the call helper records `result` for it.
  Outcome judge_while_calling(std::int64_t id, std::string_view result) {
    cfg.detail_workers = 1;
    auto ai = std::make_shared<kit::ScriptedAi>();
    HookedJudgeServer server(ai);
    judging::RemoteEngineOptions o;
    o.base_url = server.base_url();
    o.timeout = 5;
    judging::RemoteEngine remote(o, nullptr, clock);
    records::AiResult r;
    r.match = records::MatchGrade::high;
    r.phone = "031-333-4444";
    r.homepage = r.evidence_url = homes["바다전자"];
    r.reason = "대표자와 주소 일치";
    r.matched = std::vector<std::string>{"대표자", "주소"};
    ai->set_script({r});

    auto other = [this] { return SQLite::Database(cfg.db_path.string(), SQLite::OPEN_READWRITE, 1000); };
    server.on_first = [&] {
      auto db = other();
      kit::insert_row(db, "companies",
                      {{"name", "하늘기계"},
                       {"name_norm", "하늘기계"},
                       {"ceo", "정우성"},
                       {"ceo_norm", "정우성"},
                       {"first_seen", "2026-01-05"},
                       {"next_check", "2026-12-01"},
                       {"needs_detail", "0"},
                       {"status", FOUND},
                       {"phone", "031-333-4444"}});
    };
    Outcome out;
    std::mutex written;
    server.on_second = [&] {
      std::string error;
      try {
        auto db = other();
        calls::RecordCallOptions call;
        call.number = "031-333-4444";
        call.memo = "두 번째 판단 중";
        calls::record_call(db, id, result, call);
      } catch (const std::exception& e) {
        error = e.what();
      }
      std::lock_guard lock(written);
      out.write_error = error;
    };
    out.counts = run(remote);
    out.bodies = server.judge_bodies();
    std::lock_guard lock(written);
    return out;
  }

  int calls_of(std::int64_t id) {
    SQLite::Statement q(con(), "SELECT COUNT(*) FROM calls WHERE company_id = ?");
    q.bind(1, id);
    q.executeStep();
    return q.getColumn(0).getInt();
  }
};

TEST_F(SecondLookRun, AnotherWriterGetsInDuringTheSecondLook) {
  const auto a = add_with_home("바다전자", "최수진", "바다전자 대표전화 031-333-4444");
  const Outcome out = judge_while_calling(a, calls::CONNECTED);
  EXPECT_EQ(out.write_error, "");
  EXPECT_EQ(out.counts.checked, 1);
  EXPECT_EQ(out.counts.errors, 0);
  ASSERT_EQ(out.bodies.size(), 2u);
  EXPECT_TRUE(out.bodies[1]["ai_result"].is_object());  // the second look was asked
  // The number belongs to two companies now: not stored for this one.
  EXPECT_EQ(company(a).phone, "");
  EXPECT_EQ(company(a).needs_detail, 0);
  EXPECT_EQ(company(a).call_result, std::string(calls::CONNECTED));
  EXPECT_EQ(calls_of(a), 1);
  EXPECT_NE(sqlite3_get_autocommit(con().getHandle()), 0);
}

// A refusal recorded during the second look is not undone by the verdict applied after it.
TEST_F(SecondLookRun, ARefusalDuringTheSecondLookStays) {
  const auto a = add_with_home("바다전자", "최수진", "바다전자 대표전화 031-333-4444");
  const Outcome out = judge_while_calling(a, calls::REFUSED);
  EXPECT_EQ(out.write_error, "");
  EXPECT_EQ(out.counts.errors, 0);
  ASSERT_EQ(out.bodies.size(), 2u);
  const auto c = company(a);
  EXPECT_EQ(c.dnc, 1);
  EXPECT_EQ(c.status, std::string(store::EXCLUDED));
  EXPECT_EQ(c.next_check, std::string(store::NEVER_DATE));
  EXPECT_EQ(c.phone, "");
  EXPECT_EQ(calls_of(a), 1);
}

TEST_F(DetailRun, EmptyQueueDoesNothing) {
  add_company("사랑상회", {{"needs_detail", "0"}});
  add_company("제외상회", {{"status", std::string(store::EXCLUDED)}});
  add_company("법인상회", {{"status", std::string(store::CORP_CHECK)}});
  // A transaction of the caller stays open: the check returned before committing anything.
  con().exec("BEGIN");
  con().exec("UPDATE companies SET note = 'x'");
  auto counts = run(*local);
  EXPECT_EQ(sqlite3_get_autocommit(con().getHandle()), 0);
  con().exec("ROLLBACK");
  EXPECT_EQ(counts.checked, 0);
  EXPECT_EQ(counts.errors, 0);
  EXPECT_TRUE(counts.done.empty());
  EXPECT_EQ(naver_fake.count() + llm.count(), 0u);
  EXPECT_EQ(day_log().find("정밀 조회 대상"), std::string::npos);
}

// 250 queued and the default share: 200 checked, the newly imported first, then the newest;
// the 50 oldest wait for the next run. Progress is committed every 20.
TEST_F(DetailRun, TheDaysShareAndItsOrder) {
  ASSERT_EQ(cfg.max_detail_per_run, 200);
  std::set<std::int64_t> fresh, older;
  std::map<std::int64_t, std::string> first_seen;
  con().exec("BEGIN");
  for (int i = 0; i < 250; ++i) {
    const bool is_new = i % 5 == 0;  // 50 newly imported, spread over the dates
    const std::string seen_on = util::add_days("2025-01-01", i);
    std::int64_t id = add_company("회사" + std::to_string(i),
                                  {{"first_seen", seen_on}, {"detail_reason", is_new ? "신규" : "재조회"}});
    (is_new ? fresh : older).insert(id);
    first_seen[id] = seen_on;
  }
  con().exec("COMMIT");
  naver_fake.web_sequence({kit::Reply::json(kit::FakeNaver::web_body({}))});
  naver_fake.local_sequence({kit::Reply::json(kit::FakeNaver::local_body({}))});

  auto counts = run(*local);
  EXPECT_EQ(counts.checked, 200);
  EXPECT_EQ(counts.errors, 0);
  auto done = done_map(counts);
  for (std::int64_t id : fresh) EXPECT_TRUE(done.count(id)) << "new company left out: " << id;
  // Of the others, the 50 with the oldest first_seen are left.
  std::vector<std::int64_t> left;
  SQLite::Statement q(con(), "SELECT id FROM companies WHERE needs_detail = 1 ORDER BY first_seen");
  while (q.executeStep()) left.push_back(q.getColumn(0).getInt64());
  ASSERT_EQ(left.size(), 50u);
  std::string oldest_checked = "9999-12-31";
  for (const auto& [id, verdict] : done)
    if (older.count(id)) oldest_checked = std::min(oldest_checked, first_seen[id]);
  for (std::int64_t id : left) {
    EXPECT_TRUE(older.count(id));
    EXPECT_LT(first_seen[id], oldest_checked);
  }
  EXPECT_EQ(llm.count(), 0u);  // no evidence: the engine is never asked

  const std::string log = day_log();
  EXPECT_NE(log.find("정밀 조회 대상: 200곳 (대기 250곳 중 하루 상한 200곳 - 나머지 50곳은 다음 실행에서. "
                     "[설정]에서 상한 변경)"),
            std::string::npos);
  for (int n = 20; n <= 200; n += 20)
    EXPECT_NE(log.find("정밀 조회 진행: " + std::to_string(n) + "/200"), std::string::npos) << n;
  EXPECT_EQ(log.find("정밀 조회 진행: 210/200"), std::string::npos);
}

// The progress check follows every outcome, a failed one too: a failure right after the 20th
// applied outcome commits and reports again.
TEST_F(DetailRun, ProgressIsLookedAtAfterAFailedOutcomeToo) {
  cfg.detail_workers = 1;  // outcomes arrive in check order
  for (int i = 0; i < 20; ++i) add_company("회사" + std::to_string(i));
  const auto failing =
      add_with_home("다온물산", "이민호", "다온물산 대표전화 02-444-9999", {{"first_seen", "2025-01-01"}});
  model_says("다온물산", "broken");
  auto counts = run(*local);
  EXPECT_EQ(counts.checked, 20);
  EXPECT_EQ(counts.errors, 1);
  EXPECT_EQ(company(failing).needs_detail, 1);
  const std::string log = day_log();
  const std::string line = "정밀 조회 진행: 20/21";
  int seen_lines = 0;
  for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++seen_lines;
  EXPECT_EQ(seen_lines, 2);
  EXPECT_LT(log.find(line), log.find("정밀 조회 실패: 다온물산"));
}

// A worker's failure is logged on the driver thread with the stack of the worker's throw.
TEST_F(DetailRun, AWorkerFailureIsLoggedWithWhereItWasThrown) {
  cfg.detail_workers = 2;
  add_with_home("다온물산", "이민호", "다온물산 대표전화 02-444-9999");
  model_says("다온물산", "broken");
  const auto fine = add_with_home("가람소프트", "홍길동", "가람소프트 대표전화 02-555-1234");
  model_says("가람소프트", "02-555-1234");
  auto counts = run(*local);
  EXPECT_EQ(counts.errors, 1);
  EXPECT_EQ(counts.done, (std::vector<pipeline::DoneCheck>{{fine, FOUND}}));

  const std::string log = day_log();
  const std::string message = failure_message(log, "다온물산");
  const std::string line = "정밀 조회 실패: 다온물산 (" + std::string(judging::JUDGE_UNREADABLE) + ")";
  ASSERT_EQ(message.substr(0, line.size() + 1), line + "\n") << log;
  const std::string trace = message.substr(line.size() + 1);
  EXPECT_EQ(trace.rfind("Thrown at (most recent call first):\n  #0 ", 0), 0u) << trace;
#ifndef _WIN32  // Windows frames are module+offset, without function names
  // The throw site in the judge (Judge::fail, or Judge::judge where the optimiser moved the
  // throw out of line), and the worker's call into the exchange below it.
  const auto thrower = trace.find("telvane::judging::Judge::");
  const auto caller = trace.find("telvane::pipeline::detail_one");
  EXPECT_NE(thrower, std::string::npos) << trace;
  EXPECT_NE(caller, std::string::npos) << trace;
  EXPECT_LT(thrower, caller);
#else
  EXPECT_GT(trace.size(), std::string("Thrown at (most recent call first):\n  #0 ").size()) << trace;
#endif
  EXPECT_NE(trace.back(), '\n');  // no empty line after the message
}

// A failure while applying comes from the driver thread itself and is logged with its stack.
TEST_F(DetailRun, AFailureWhileApplyingIsLoggedWithWhereItWasThrown) {
  cfg.detail_workers = 1;
  // Checked highest id first: the second twin is applied first and takes the number, so the
  // first twin's verdict needs a second look, which fails on the driver thread.
  const auto twin1 = add_with_home("바다전자", "최수진", "바다전자 고객센터 031-333-4444");
  const auto twin2 = add_with_home("하늘기계", "정우성", "하늘기계 연락처 031-333-4444");
  model_says("바다전자", "031-333-4444");
  model_says("하늘기계", "031-333-4444");
  DriverSideFailingEngine engine(*local);
  auto counts = run(engine);
  EXPECT_EQ(counts.errors, 1);
  EXPECT_EQ(counts.done, (std::vector<pipeline::DoneCheck>{{twin2, FOUND}}));
  EXPECT_EQ(company(twin2).phone, "031-333-4444");
  EXPECT_EQ(company(twin1).phone, "");

  const std::string message = failure_message(day_log(), "바다전자");
  const std::string line =
      "정밀 조회 실패: 바다전자 (두 번째 판단 거부)\nThrown at (most recent call first):\n  #0 ";
  EXPECT_EQ(message.rfind(line, 0), 0u) << message;
#ifndef _WIN32  // Windows frames are module+offset, without function names
  const auto thrower = message.find("telvane::detail_test::refuse_second_look()");
  const auto applier = message.find("telvane::pipeline::apply_detail");
  EXPECT_NE(thrower, std::string::npos) << message;
  EXPECT_NE(applier, std::string::npos) << message;
  EXPECT_LT(thrower, applier);
  EXPECT_EQ(message.find("telvane::pipeline::detail_one"), std::string::npos) << message;
#else
  EXPECT_GT(message.size(), line.size()) << message;  // at least one frame after "#0 "
#endif
}

// Two workers reading pages of one host at once still leave the fetch interval between them.
TEST_F(DetailRun, TwoWorkersOnOneHostKeepTheFetchSpacing) {
  cfg.detail_workers = 2;
  kit::FakeWebSite shared_host;
  std::vector<std::int64_t> ids;
  for (const std::string name : {"가람소프트", "누리상사"}) {
    const std::string path = name == "가람소프트" ? "/gaharam" : "/nuri";
    shared_host.page(path, page_html(name, name + " 안내"));
    std::int64_t id = add_company(name);
    records::SearchItem item;
    item.title = name;
    item.link = shared_host.url(path);
    item.description = name;
    cache[id].web = {item};
    ids.push_back(id);
  }
  auto counts = run(*local);
  EXPECT_EQ(counts.checked, 2);
  EXPECT_EQ(shared_host.count("/gaharam"), 1u);
  EXPECT_EQ(shared_host.count("/nuri"), 1u);
  // Nothing else waits on this clock here: every second slept is the host's spacing.
  EXPECT_GE(clock.slept_total(), fetcher.interval() - 1e-9);
}

TEST_F(DetailRun, ASmallQueueLogsItsSizeOnly) {
  add_company("마루식품");
  naver_fake.web_sequence({kit::Reply::json(kit::FakeNaver::web_body({}))});
  auto counts = run(*local);
  EXPECT_EQ(counts.checked, 1);
  const std::string log = day_log();
  EXPECT_NE(log.find("정밀 조회 대상: 1곳\n"), std::string::npos);
  EXPECT_EQ(log.find("정밀 조회 진행"), std::string::npos);
}

TEST_F(DetailRun, ZeroWorkersStillRunsOne) {
  cfg.detail_workers = 0;
  for (const char* name : {"가게하나", "가게둘", "가게셋"}) add_company(name);
  auto counts = run(*local);
  EXPECT_EQ(counts.checked, 3);
}

// A rejected Naver key stops the whole check; nothing of the failed companies is lost.
TEST_F(DetailRun, ARejectedKeyEndsTheCheck) {
  naver_fake.require_keys("other-id", "other-secret");
  const auto a = add_company("가게하나");
  const auto b = add_company("가게둘");
  EXPECT_THROW(run(*local), util::OrderlyStop);
  EXPECT_EQ(company(a).needs_detail, 1);
  EXPECT_EQ(company(b).needs_detail, 1);
  EXPECT_NE(sqlite3_get_autocommit(con().getHandle()), 0);  // no transaction left open
}

// Naver's quota running out costs the company being searched; the others go on.
TEST_F(DetailRun, AQuotaFailureCostsOneCompany) {
  naver_fake.web_sequence({kit::Reply::json(R"({"errorMessage":"Rate limit exceeded"})", 429)});
  const auto searched = add_company("마루식품");
  const auto cached = add_with_home("가람소프트", "홍길동", "가람소프트 대표전화 02-555-1234");
  model_says("가람소프트", "02-555-1234");
  auto counts = run(*local);
  EXPECT_EQ(counts.errors, 1);
  EXPECT_EQ(counts.checked, 1);
  EXPECT_EQ(counts.done, (std::vector<pipeline::DoneCheck>{{cached, FOUND}}));
  EXPECT_EQ(company(searched).needs_detail, 1);
  EXPECT_EQ(company(cached).phone, "02-555-1234");
}

// A stopped judge fails every company before any search is spent; all stay queued.
TEST_F(DetailRun, AStoppedEngineCostsEachCompanyOnly) {
  const auto a = add_with_home("가람소프트", "홍길동", "가람소프트 대표전화 02-555-1234");
  const auto b = add_company("가게둘");
  local->disable("점검 중");
  auto counts = run(*local);
  EXPECT_EQ(counts.errors, 2);
  EXPECT_EQ(counts.checked, 0);
  EXPECT_EQ(company(a).needs_detail, 1);
  EXPECT_EQ(company(b).needs_detail, 1);
  EXPECT_EQ(naver_fake.count() + llm.count() + sites[0]->count(), 0u);
  EXPECT_NE(day_log().find("정밀 조회 실패: 가게둘 (판단 서버 사용 중단: 점검 중)"), std::string::npos);
}

}  // namespace
}  // namespace telvane::detail_test
