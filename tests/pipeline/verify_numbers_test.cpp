// Re-verification against loopback web sites: which stored numbers are read again, how two
// misses in a row remove a number, and that failures of every kind decide nothing.
#include <gtest/gtest.h>

#include "app/stage_options.h"
#include "kit/fake_play.h"
#include "kit/fake_web.h"
#include "kit/ledger_home.h"
#include "kit/log_capture.h"
#include "kit/recording_clock.h"
#include "kit/status_words.h"
#include "pipeline/verify_numbers.h"
#include "sources/fetcher.h"
#include "util/dates.h"

namespace telvane {
namespace {

using Fields = kit::Fields;
// Two days in a row, so a second miss on the next day can be tested. With a 30-day interval, a
// number seen on 2026-10-03 falls due exactly on kDay1.
constexpr const char* kDay1 = "2026-11-02";
constexpr const char* kDay2 = "2026-11-03";
constexpr const char* kMobile = "010-4821-3956";

std::string page_with(const std::string& line) {
  return "<html><body><p>가나상사 고객센터</p><footer>" + line + "</footer></body></html>";
}

// Fixture that stores a company together with the finding that says where its number was seen,
// then runs whole passes for a chosen date. Dates are passed in as text, so no test depends on
// today's date.
class VerifyNumbersTest : public kit::LedgerHome {
 protected:
  VerifyNumbersTest() {
    // A number is read again once its last sighting is 30 days old. The limit of 100 per run is
    // far above what these tests store, so it cuts nothing off unless a test passes its own limit.
    cfg.verify_days = 30;
    cfg.verify_per_run = 100;
    site.robots("User-agent: *\nDisallow: /private\n");
  }

  // A company holding `mobile` found on `place` on `seen`.
  std::int64_t add_holder(const std::string& name, const std::string& place, Fields extra = {},
                          const std::string& seen = "2026-09-01", const std::string& mobile = kMobile) {
    // The company keeps a landline next to the mobile by default, so losing the mobile does not
    // leave it without a number. Tests that need that case blank the phone through `extra`.
    Fields f{{"status", "확보완료"},      {"phone", "02-3142-7788"},  {"mobile", mobile},
             {"homepage", site.url("/")}, {"mobile_src", "홈페이지"}, {"found_at", seen},
             {"needs_detail", "0"},       {"detail_reason", ""}};
    for (auto& [k, v] : extra) f[k] = v;
    const auto id = add_company(name, f);
    // The pass takes the page to reopen from this finding's snippet_url, not from the company's
    // homepage. mobile_src is read from `f` after `extra` was merged in, so company and finding
    // agree on the type.
    kit::insert_row(con(), "findings",
                    {{"company_id", std::to_string(id)},
                     {"run_date", seen},
                     {"source", "정밀조회"},
                     {"verdict", "확보완료"},
                     {"mobile", mobile},
                     {"mobile_src", f["mobile_src"]},
                     {"snippet_url", place}});
    return id;
  }
  // Options are built from cfg at each call, so a test may change cfg up to the moment it runs a
  // pass.
  analysis::verify::Result pass(const char* day) {
    return pipeline::verify_numbers(con(), app::verify_options(cfg), fetcher, day);
  }
  std::string check_row(std::int64_t id, const std::string& number = kMobile) {
    return scalar(
        "SELECT COALESCE(last_checked, '') || '|' || misses || '|' || last_result FROM num_checks "
        "WHERE company_id = " +
        std::to_string(id) + " AND number = '" + number + "'");
  }

  kit::FakeWebSite site;
  kit::RecordingClock clock;
  sources::Fetcher fetcher{"TelvaneTest/1.0", 5.0, 1.0, clock,
                           /*allow_internal=*/true};  // the fake sites are on loopback
};

TEST_F(VerifyNumbersTest, OnlyDueNumbersWithAPageAreTargetsAndMissedOnesComeFirst) {
  // Found on 2026-10-03, exactly 30 days before kDay1: the boundary day itself is already due,
  // while the 29-day-old number below is not.
  const auto due = add_holder("가나상사", site.url("/a"), {}, "2026-10-03");
  add_holder("나다상사", site.url("/b"), {}, "2026-10-04");  // 29 days ago
  // From here to 바사상사 each company is old enough but ruled out for one reason: do-not-call flag, a
  // source that is not a page, a number confirmed by a person, and a status still waiting for a
  // person.
  add_holder("다라상사", site.url("/c"), {{"dnc", "1"}});
  add_holder("라마상사", "공정위 통신판매사업자 정보", {{"mobile_src", "공공데이터"}});
  add_holder("마바상사", site.url("/e"), {{"mobile_src", "사람확인"}});
  add_holder("바사상사", site.url("/f"), {{"status", "사람확인필요"}});
  const auto missed = add_holder("사아상사", site.url("/g"));
  // A number with one miss is due again the day after, without waiting 30 days, and goes ahead of
  // the rest so that its second look is not crowded out by the per-run limit.
  kit::insert_row(con(), "num_checks",
                  {{"company_id", std::to_string(missed)},
                   {"number", kMobile},
                   {"last_checked", "2026-08-01"},
                   {"misses", "1"},
                   {"last_result", "없음 2026-11-01"}});
  // A 050 phone found on its own page counts as well; a landline never does.
  const auto safe = add_holder("아자상사", site.url("/h"), {{"phone", "0505-381-2947"}, {"mobile", ""}});
  kit::insert_row(con(), "findings",
                  {{"company_id", std::to_string(safe)},
                   {"run_date", "2026-09-01"},
                   {"source", "정밀조회"},
                   {"verdict", "확보완료"},
                   {"phone", "0505-381-2947"},
                   {"phone_src", "홈페이지"},
                   {"snippet_url", site.url("/h")}});

  const auto targets = pipeline::verify_targets(con(), kDay1, 30, 100);
  std::vector<std::pair<std::int64_t, std::string>> got;
  for (const auto& t : targets) got.emplace_back(t.company_id, t.number);
  // After the missed number the older sighting comes first: 2026-09-01 for the 050 number, then
  // 2026-10-03, although the latter company was added earlier.
  EXPECT_EQ(got, (std::vector<std::pair<std::int64_t, std::string>>{
                     {missed, kMobile}, {safe, "0505-381-2947"}, {due, kMobile}}));
  EXPECT_EQ(targets[0].url, site.url("/g"));
  EXPECT_EQ(pipeline::verify_targets(con(), kDay1, 30, 1).size(), 1u);
}

TEST_F(VerifyNumbersTest, APageGoneTwiceInARowRemovesTheNumberAndExplainsIt) {
  kit::LogCapture log;
  // No page is set up at /contact, so the fake site answers 404, which counts as the number being
  // absent and not as a failed read.
  const auto id = add_holder("가나상사", site.url("/contact"));
  // 404: absent.
  auto r = pass(kDay1);
  EXPECT_EQ(r.checked, 1);
  EXPECT_EQ(r.missing, 1);
  // A first miss leaves last_checked at the day the number was found and puts the day of the miss
  // into last_result. The number itself stays in the ledger.
  EXPECT_EQ(check_row(id), "2026-09-01|1|없음 2026-11-02");
  EXPECT_EQ(company(id).mobile, kMobile);

  // The second miss comes one day later and is enough for removal, because a missed number does
  // not wait for the 30-day interval.
  r = pass(kDay2);
  EXPECT_EQ(r.removed, 1);
  ASSERT_EQ(r.removed_list.size(), 1u);
  EXPECT_EQ(r.removed_list[0], (std::pair<std::string, std::string>{"가나상사", kMobile}));
  const auto after = company(id);
  EXPECT_EQ(after.mobile, "");
  EXPECT_EQ(after.phone, "02-3142-7788");
  // The landline is still there, so the company keeps its status; only the mobile is cleared.
  EXPECT_EQ(after.status, "확보완료");
  // The check row goes along with the number, so the same number found again later would not start
  // with an old miss.
  EXPECT_EQ(check_row(id), "<none>");
  // The removal is recorded as a new finding, the last in the list, which tells a reader of the
  // ledger where the number had been and why it went.
  const auto f = findings(id).back();
  EXPECT_EQ(f.at("source"), "다시확인");
  EXPECT_EQ(f.at("verdict"), "번호삭제");
  EXPECT_EQ(f.at("evidence_url"), site.url("/contact"));
  EXPECT_EQ(f.at("reason"),
            "휴대폰이 번호가 나온 곳에서 2번 연속 보이지 않아 장부에서 지움 (상태: 확보완료)");
  // Each of the two passes logs its target count once, hence 2; the removal happens only in the
  // second.
  EXPECT_EQ(log.count("[INFO] 010·050 다시 확인 대상: 1개 (번호가 나온 홈페이지·구글플레이를 다시 엶)"), 2);
  EXPECT_EQ(log.count("[INFO] 번호 삭제: 가나상사 010-4821-3956 (번호가 나온 곳에서 사라짐)"), 1);
}

TEST_F(VerifyNumbersTest, RemovingTheOnlyNumberOfACompanyWithAHomepageLeavesItPartial) {
  // The page answers and can be read but no longer shows the mobile, so this is a miss without any
  // 404.
  site.page("/contact", page_with("전화 02-3142-7788"));
  const auto id = add_holder("가나상사", site.url("/contact"), {{"phone", ""}});
  pass(kDay1);
  pass(kDay2);
  // With the phone blank and the mobile removed no number is left, but the homepage set by
  // add_holder is, so the company drops to partial instead of staying complete.
  EXPECT_EQ(company(id).status, "일부확보");
  EXPECT_EQ(findings(id).back().at("reason"),
            "휴대폰이 번호가 나온 곳에서 2번 연속 보이지 않아 장부에서 지움 (상태: 일부확보)");
}

TEST_F(VerifyNumbersTest, ANumberStillShownIsKeptAndASeenAgainNumberLosesItsMiss) {
  // The page writes the number with dots where the ledger has hyphens; the comparison must go by
  // the digits.
  site.page("/contact", page_with("휴대폰 010.4821.3956"));
  const auto id = add_holder("가나상사", site.url("/contact"));
  kit::insert_row(con(), "num_checks",
                  {{"company_id", std::to_string(id)},
                   {"number", kMobile},
                   {"last_checked", "2026-08-01"},
                   {"misses", "1"},
                   {"last_result", "없음 2026-10-30"}});
  const auto r = pass(kDay1);
  EXPECT_EQ(r.kept, 1);
  // A sighting sets last_checked to the day of the pass and misses back to 0, so only misses in a
  // row add up. On kDay2 the check is one day old, and the number is not a target again.
  EXPECT_EQ(check_row(id), "2026-11-02|0|있음");
  EXPECT_TRUE(pipeline::verify_targets(con(), kDay2, 30, 100).empty());
}

// Four ways of not getting an answer: a server error, a robots.txt refusal, a page drawn only by
// script, and a closed port. None of them says that the number is gone, so none may count as a
// miss.
TEST_F(VerifyNumbersTest, FailuresOfEveryKindDecideNothingAndAreNotRetriedTheSameDay) {
  site.page("/error", "busy", "text/plain", 500);
  // The number is on this page, so a read would keep it. Being pending shows that the robots.txt
  // rule set in the fixture stopped the request, as does the zero count at the end.
  site.page("/private/contact", page_with(kMobile));
  site.page("/app", "<html><head><script src=x.js></script></head><body><div id=root></div></body></html>");
  const auto server_error = add_holder("가나상사", site.url("/error"));
  const auto refused = add_holder("나다상사", site.url("/private/contact"));
  const auto scripted = add_holder("다라상사", site.url("/app"));
  std::string closed_url;
  {
    kit::FakeWebSite gone;  // its port is closed again once it is gone: no answer at all
    closed_url = gone.url("/contact");
  }
  const auto unreachable = add_holder("라마상사", closed_url);
  // Three days in a row, one more than the two misses that would remove a number, so a failure
  // wrongly counted as a miss would show up as a removal.
  for (int day = 0; day < 3; ++day) {
    const std::string date = util::add_days(kDay1, day);
    const auto r = pass(date.c_str());
    EXPECT_EQ(r.pending, 4) << date;
    EXPECT_EQ(r.removed + r.missing, 0);
    for (auto id : {server_error, refused, scripted, unreachable}) {
      // last_checked stays empty and misses stays 0, as nothing was learned; only last_result
      // carries the day of the attempt.
      EXPECT_EQ(check_row(id), "|0|보류 " + date);
      EXPECT_EQ(company(id).mobile, kMobile);
    }
    // The date in last_result keeps the numbers out of a second pass on the same day, yet they are
    // due again on the next.
    EXPECT_EQ(pass(date.c_str()).checked, 0);  // tried today already
  }
  EXPECT_EQ(site.count("/private/contact"), 0u);
}

TEST_F(VerifyNumbersTest, PagesOfOneHostAreReadAtLeastASecondApart) {
  site.page("/a", page_with(kMobile));
  site.page("/b", page_with("010-5932-8174"));
  add_holder("가나상사", site.url("/a"));
  add_holder("나다상사", site.url("/b"), {}, "2026-09-01", "010-5932-8174");
  EXPECT_EQ(pass(kDay1).kept, 2);
  // Adds up every wait the clock recorded instead of expecting one of a set length, since the
  // pause may be split over several waits.
  double waited = 0;
  for (double s : clock.sleeps()) waited += s;
  EXPECT_GE(waited, 1.0);
}

TEST_F(VerifyNumbersTest, AGooglePlayNumberIsReadAgainThroughThePlayReaderAndAGoneAppCountsAsAbsent) {
  kit::FakePlayStore play;
  // Set before pass() builds its options, so store links pointing at the fake server are taken for
  // Google Play pages.
  cfg.play_base_url = play.base_url();
  play.app("kr.gana.app",
           kit::FakePlayStore::app_page("가나 쇼핑", "가나상사", "<div>전화 010-4821-3956</div>"));
  // kr.nada.app is gone from the store (404): the number counts as absent there.
  const std::string gana_url = play.url("/store/apps/details?id=kr.gana.app");
  const std::string nada_url = play.url("/store/apps/details?id=kr.nada.app");
  const auto gana = add_holder("가나상사", gana_url, {{"mobile_src", "구글플레이"}});
  // Given a number of its own, so the two check rows can be told apart by number as well as by
  // company.
  const auto nada =
      add_holder("나다상사", nada_url, {{"mobile_src", "구글플레이"}}, "2026-09-01", "010-5932-8174");
  const auto r = pass(kDay1);
  EXPECT_EQ(r.kept, 1);
  EXPECT_EQ(r.missing, 1);
  EXPECT_EQ(check_row(gana), "2026-11-02|0|있음");
  EXPECT_EQ(check_row(nada, "010-5932-8174"), "2026-09-01|1|없음 2026-11-02");
  // Read as the store's Korean app page, through the Play reader.
  ASSERT_EQ(play.requests("/store/apps/details").size(), 2u);
  // The stored links carry no hl parameter, so its presence shows that the reader built the
  // request itself and did not simply open the saved link.
  for (const auto& req : play.requests("/store/apps/details")) EXPECT_EQ(req.param("hl"), "ko");
}

}  // namespace
}  // namespace telvane
