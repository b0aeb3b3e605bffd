// The tax-office closure check against the loopback business-status service: who is asked,
// how one number serves several companies, what a closed answer writes, and that a failed
// lookup changes nothing.
#include <gtest/gtest.h>

#include "app/stage_options.h"
#include "kit/fake_nts.h"
#include "kit/ledger_home.h"
#include "kit/log_capture.h"
#include "kit/status_words.h"
#include "pipeline/closure.h"

namespace telvane {
namespace {

constexpr const char* kRunDate = kit::kLedgerDate;

class ClosureTest : public kit::LedgerHome {
 protected:
  // The body runs after nts is constructed, so the fake's address is already known here and can go
  // into cfg.
  ClosureTest() {
    // A bare plus sign in a query string is decoded as a space, so the key arrives intact only if
    // the client escapes it. The failure test also relies on this value being masked in an error.
    cfg.nts_service_key = "key+1";
    cfg.nts_base_url = nts.base_url();
    cfg.nts_recheck_days = 180;
  }
  // Flattens the requests in the order they arrived, since one request can carry several numbers.
  // Duplicates are kept, so a number asked twice would show in a comparison.
  std::vector<std::string> asked() {
    std::vector<std::string> out;
    for (const auto& r : nts.requests())
      for (auto& n : kit::FakeNts::numbers_of(r)) out.push_back(n);
    return out;
  }
  // Options are built from cfg on each call, so a test may still change cfg before it, as the one
  // that clears the key does.
  pipeline::ClosureResult check() {
    return pipeline::check_closed(con(), app::closure_options(cfg), kRunDate);
  }

  kit::FakeNts nts;
};

TEST_F(ClosureTest, WithoutAServiceKeyNothingIsAskedOrChanged) {
  cfg.nts_service_key.clear();
  const auto id = add_company("가나상사", {{"bizno", "123-45-67890"}});
  const auto r = check();
  EXPECT_EQ(r.checked, 0);
  EXPECT_EQ(nts.count(), 0u);
  EXPECT_EQ(company(id).closed_checked, "");
}

TEST_F(ClosureTest, OnlyDueCompaniesWithANumberAreAskedAndOneNumberIsAskedOnce) {
  // The twins write one number with and without hyphens. Both forms reduce to 1234567890, which is
  // asked once, and its answer is written to both companies.
  const auto twin_a = add_company("가나상사", {{"bizno", "123-45-67890"}});
  const auto twin_b = add_company("가나상사 본점", {{"bizno", "1234567890"}});
  const auto found_only = add_company("나다상사", {{"found_bizno", "111-22-33333"}});
  // The recheck cutoff is inclusive: a company last checked on 2026-05-06 is due again, one
  // checked a day later is not.
  const auto on_cutoff = add_company("다라상사", {{"bizno", "2223344444"}, {"closed_checked", "2026-05-06"}});
  const auto recent = add_company("라마상사", {{"bizno", "3334455555"}, {"closed_checked", "2026-05-07"}});
  // Never checked and with a number, yet left out because of its biz_state; the next company is
  // left out because of its status.
  const auto restored = add_company("마바상사", {{"bizno", "4445566666"}, {"biz_state", "수동복구"}});
  const auto excluded = add_company("바사상사", {{"bizno", "5556677777"}, {"status", "제외"}});
  add_company("사아상사");
  nts.set_status("1234567890", {"휴업자", "", "부가가치세 일반과세자"});
  nts.set_status("1112233333", {"계속사업자", "", "부가가치세 일반과세자"});
  nts.set_status("2223344444", {"계속사업자", "", "부가가치세 일반과세자"});

  const auto r = check();
  EXPECT_EQ(asked(), (std::vector<std::string>{"1234567890", "1112233333", "2223344444"}));
  EXPECT_EQ(nts.requests()[0].param("serviceKey"), "key+1");
  // Counts companies, not numbers: two twins, found_only and on_cutoff make 4 from three numbers
  // asked. A suspended business (휴업자) is not counted as closed and keeps its status.
  EXPECT_EQ(r.checked, 4);
  EXPECT_EQ(r.closed, 0);
  EXPECT_EQ(r.error, "");
  for (auto id : {twin_a, twin_b}) {
    EXPECT_EQ(company(id).biz_state, "휴업자");
    EXPECT_EQ(company(id).closed_checked, kRunDate);
    EXPECT_EQ(company(id).status, "미확보");
  }
  EXPECT_EQ(company(found_only).biz_state, "계속사업자");
  EXPECT_EQ(company(on_cutoff).closed_checked, kRunDate);
  EXPECT_EQ(company(recent).closed_checked, "2026-05-07");
  EXPECT_EQ(company(restored).closed_checked, "");
  EXPECT_EQ(company(excluded).closed_checked, "");
}

TEST_F(ClosureTest, AClosedAnswerExcludesTheCompanyWithAFindingThatSaysWhen) {
  struct Case {
    const char* end_dt;
    const char* shown;
  };
  // An eight-digit date gains hyphens, an empty one is shown as 미상, and one of another length
  // (seven digits here) is shown as received.
  const std::vector<Case> cases = {{"20260315", "2026-03-15"}, {"", "미상"}, {"2026315", "2026315"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end_dt);
    // Gives each round its own ten-digit number, 1234567810, then 1234567811 and 1234567812.
    // Companies from earlier rounds are already excluded, so closed is 1 every time.
    const std::string digits = "12345678" + std::to_string(10 + n++);
    const auto id = add_company("폐업상사" + digits, {{"bizno", digits}});
    nts.set_status(digits, {"폐업자", c.end_dt, "부가가치세 일반과세자"});
    const auto r = check();
    EXPECT_EQ(r.closed, 1);
    const auto after = company(id);
    EXPECT_EQ(after.status, "제외");
    EXPECT_EQ(after.biz_state, "폐업자");
    EXPECT_EQ(after.next_check, "9999-12-31");
    EXPECT_EQ(after.needs_detail, 0);
    const auto f = findings(id);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].at("source"), "국세청");
    EXPECT_EQ(f[0].at("verdict"), "폐업");
    EXPECT_EQ(f[0].at("evidence_url"), "국세청 사업자 상태조회");
    EXPECT_EQ(f[0].at("reason"), "국세청 상태조회: 폐업자 (사업자번호 " + digits.substr(0, 3) + "-" +
                                     digits.substr(3, 2) + "-" + digits.substr(5) + ", 폐업일 " + c.shown +
                                     ")");
  }
}

// The injected lookup succeeds but returns an empty map. The company does not count as checked,
// yet the run date is stored, so it is not due again until the recheck interval has passed.
TEST_F(ClosureTest, ANumberTheServiceDoesNotAnswerForIsMarkedAskedWithoutAState) {
  const auto id = add_company("가나상사", {{"bizno", "123-45-67890"}});
  const auto r = pipeline::check_closed(
      con(), app::closure_options(cfg), kRunDate,
      [](const std::vector<std::string>&) { return std::map<std::string, sources::NtsStatus>{}; });
  EXPECT_EQ(r.checked, 0);
  EXPECT_EQ(company(id).closed_checked, kRunDate);
  EXPECT_EQ(company(id).biz_state, "");
}

TEST_F(ClosureTest, AFailedLookupIsReportedAndChangesNothing) {
  kit::LogCapture log;
  nts.answer("POST", kit::kNtsStatusPath, kit::Reply::text("점검 중 key+1", 503));
  const auto id = add_company("가나상사", {{"bizno", "123-45-67890"}});
  const auto r = check();
  // The reply body repeats the service key, which must come out as *** in the reported error.
  EXPECT_EQ(r.error, "국세청 상태조회 오류 HTTP 503: 점검 중 ***");
  EXPECT_EQ(r.checked, 0);
  // The date stays empty, unlike after an answer that merely lacks the number, so the company is
  // still due on the next run.
  EXPECT_EQ(company(id).closed_checked, "");
  EXPECT_EQ(log.count("[WARNING] 국세청 상태조회 오류 HTTP 503"), 1);
}

}  // namespace
}  // namespace telvane
