// Applying a filled-in result workbook: each decision and its ledger effect, call results and
// wrong-number reports under each FEEDBACK setting, the same workbook applied twice, rows that
// name the wrong company or carry unusable input, and that a failure leaves the ledger as before.
#include "pipeline/review.h"
#include "app/stage_options.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/ledger_home.h"
#include "kit/log_capture.h"
#include "kit/status_words.h"
#include "kit/workbook_files.h"
#include "pipeline/schedule.h"
#include "sheets/review_reader.h"
#include "sheets/xlsx_reader.h"

namespace telvane {
namespace {

using kit::Fields;
using kit::TextSheet;
using pipeline::ReviewCounts;

constexpr const char* kRunDate = kit::kLedgerDate;

// Columns are found by their header text, so these names are part of the file format: a test below
// renames the decision column and the decisions of that sheet are refused.
const std::vector<std::string> kReviewHeader = {"상호",        "대표자",          "확정_대표전화",
                                                "확정_휴대폰", "처리(확보/제외)", "업체번호"};
const std::vector<std::string> kCallHeader = {
    "상호",      "대표전화",           "휴대폰",           "통화 결과",
    "통화 메모", "대표전화 오판 신고", "휴대폰 오판 신고", "업체번호"};

// Gives the tests one path to follow: seed companies, write a workbook with book, hand its path to
// apply. The ledger is read back afterwards to see what the workbook did.
class ReviewTest : public kit::LedgerHome {
 protected:
  // The default name matters beyond the disk: it goes into the source text of the stored calls,
  // and the same rows in a file of another name are taken as new calls.
  std::filesystem::path book(const std::vector<TextSheet>& sheets,
                             const std::string& name = "2026-11-02_결과.xlsx") {
    const auto path = home / name;
    kit::write_text_workbook(path, sheets);
    return path;
  }
  // Options are built from cfg at each call, so a setting a test wants to change must be set
  // before apply and not after.
  ReviewCounts apply(const std::filesystem::path& path) {
    return pipeline::apply_review(con(), app::review_options(cfg), path, kRunDate);
  }
  // Seeds a case waiting for a person. The numbers go into the finding and not into the company,
  // so a number seen on the company afterwards was put there by the decision.
  std::int64_t add_review(const std::string& name, const std::string& phone,
                          const std::string& phone_src = "", const std::string& mobile = "") {
    const auto id = add_company(name, {{"status", "사람확인필요"}, {"needs_detail", "0"}});
    kit::insert_row(con(), "findings",
                    {{"company_id", std::to_string(id)},
                     {"run_date", "2026-11-01"},
                     {"source", "정밀조회"},
                     {"verdict", "사람확인필요"},
                     {"phone", phone},
                     {"mobile", mobile},
                     {"phone_src", phone_src}});
    return id;
  }
  std::string id_text(std::int64_t id) { return std::to_string(id); }
  std::string count(const std::string& table) { return scalar("SELECT COUNT(*) FROM " + table); }
};

TEST_F(ReviewTest, ConfirmTakesTypedOrCandidateNumbers) {
  const auto candidate = add_review("후보상사", "02-555-1234", "홈페이지");
  const auto bad = add_review("나쁜번호", "02-111-2222");
  // Marks this company's own candidate as unusable. The empty cells in its row make the
  // confirmation fall back on that candidate, which then has to be passed over.
  kit::insert_row(
      con(), "bad_numbers",
      {{"company_id", id_text(bad)}, {"number", "02-111-2222"}, {"reason", "팩스"}, {"added", "2026-11-01"}});
  // The candidate here is a landline, while the sheet has a mobile typed into the phone column.
  // What is typed wins, and the candidate is not stored beside it.
  const auto mobile = add_review("휴대상사", "031-777-8888");
  const auto stray = add_review("메모상사", "031-444-5555");
  const auto unusable = add_review("못읽음", "031-999-0000");
  const auto zero = add_review("영빠짐", "031-222-0000");
  const auto bare = add_review("붙여씀", "031-333-0000");

  const auto counts = apply(book({{"사람확인_번호후보",
                                   {kReviewHeader,
                                    {"후보상사", "", "", "", "확보", id_text(candidate)},
                                    {"나쁜번호", "", "", "", "확보", id_text(bad)},
                                    {"휴대상사", "", "010-3333-4444", "", "확보", id_text(mobile)},
                                    {"메모상사", "", "02-555-7777 (사무실)", "", "확보", id_text(stray)},
                                    {"못읽음", "", "사무실로 물어볼 것", "", "확보", id_text(unusable)},
                                    // Typed as numbers, the leading zeros were dropped.
                                    {"영빠짐", "", "231457788", "1047521199", "확보", id_text(zero)},
                                    {"붙여씀", "", "0315557788", "", "확보", id_text(bare)}}}}));
  // Seven rows: 나쁜번호 counts as confirmed although it ends with no number, and 못읽음 is the one that
  // needs its number checked. The first five counts are written even when zero, later ones just
  // when there is something to report.
  EXPECT_EQ(counts.text(), "확보 6, 제외 0, 보류 0, 복구 0, 못찾음 0, 번호 확인 필요 1");

  struct Want {
    std::int64_t id;
    std::string status, phone, mobile, phone_src, mobile_src;
  };
  // For 영빠짐, 231457788 gets its zero back as 0231457788 and is split into 02-3145-7788; in the
  // same way 1047521199 becomes 010-4752-1199. For 붙여씀 the zero survived and just the hyphens are
  // added. The source follows the origin: 홈페이지 came with the candidate, 사람확인 marks a typed number.
  const std::vector<Want> wants = {
      {candidate, "확보완료", "02-555-1234", "", "홈페이지", ""},  // the candidate's own source
      {bad, "일부확보", "", "", "", ""},                           // its only candidate is a bad number
      {mobile, "확보완료", "", "010-3333-4444", "", "사람확인"},   // a mobile typed as the phone
      {stray, "확보완료", "02-555-7777", "", "사람확인", ""},      // stray words around the number
      {unusable, "사람확인필요", "", "", "", ""},  // nothing stored from a text with no number
      {zero, "확보완료", "02-3145-7788", "010-4752-1199", "사람확인", "사람확인"},
      {bare, "확보완료", "031-555-7788", "", "사람확인", ""},
  };
  for (const auto& w : wants) {
    SCOPED_TRACE(w.id);
    const auto c = company(w.id);
    EXPECT_EQ(c.status, w.status);
    EXPECT_EQ(c.phone, w.phone);
    EXPECT_EQ(c.mobile, w.mobile);
    EXPECT_EQ(c.phone_src, w.phone_src);
    EXPECT_EQ(c.mobile_src, w.mobile_src);
    const auto f = findings(w.id);
    // Nothing was applied to this company, so the finding seeded by add_review is still alone and
    // the checks of a confirmation would not hold.
    if (w.id == unusable) {
      EXPECT_EQ(f.size(), 1u);
      continue;
    }
    EXPECT_EQ(c.confidence, "상(수동)");
    EXPECT_EQ(c.evidence_url, "사람 확인");
    EXPECT_EQ(c.next_check, pipeline::next_check_date(app::schedule(cfg), c.first_seen,
                                                      store::status_of_label(w.status).value(), kRunDate));
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[1].at("source"), "사람확인");
    EXPECT_EQ(f[1].at("verdict"), w.status);
    EXPECT_EQ(f[1].at("confidence"), "상(수동)");
    EXPECT_EQ(f[1].at("reason"), "담당자가 직접 확인");
    EXPECT_EQ(f[1].at("phone"), w.phone);
    EXPECT_EQ(f[1].at("mobile"), w.mobile);
  }
}

TEST_F(ReviewTest, ExcludeHoldRestoreAndCorporationDecisions) {
  const auto excluded = add_review("제외상사", "02-100-2000");
  const auto held = add_review("보류상사", "02-100-3000");
  const auto found = add_company("확보상사", {{"status", "확보완료"}, {"phone", "02-100-4000"}});
  const auto closed = add_company("폐업상사", {{"status", "제외"},
                                               {"biz_state", "폐업추정"},
                                               {"next_check", "9999-12-31"},
                                               {"needs_detail", "0"},
                                               {"phone", "02-100-5000"}});
  const auto corp = add_company("코리아상사", {{"status", "법인확인필요"},
                                               {"corp_type", "확인필요"},
                                               {"next_check", "9999-12-31"},
                                               {"needs_detail", "0"}});
  const auto corp_done = add_company("이미법인", {{"status", "확보완료"}, {"corp_type", "법인"}});
  const auto person = add_company("개인상점", {{"status", "법인확인필요"}, {"corp_type", "확인필요"}});
  const auto by_ceo = add_review("대표로찾기", "02-100-6000");
  // The sheet for this company has no 업체번호 column, so name and 대표자 have to identify it. Its id is
  // not kept here, and the check further down looks it up by name.
  add_company("동명", {{"ceo", "김동명"}, {"status", "사람확인필요"}});

  const auto counts =
      apply(book({{"폐업제외", {{"상호", "처리(복구)", "업체번호"}, {"폐업상사", "복구", id_text(closed)}}},
                  {"사람확인_번호후보",
                   {kReviewHeader,
                    {"제외상사", "", "", "", "제외", id_text(excluded)},
                    {"보류상사", "", "", "", "보류", id_text(held)},
                    {"확보상사", "", "", "", "보류", id_text(found)},
                    {"이름이다름", "", "", "", "제외", id_text(by_ceo)},  // the id names another company
                    {"", "", "", "", "", id_text(by_ceo)},                // no decision: no count
                    {"없는상사", "", "", "", "제외", "99999"}}},
                  {"사람확인_옛날", {{"상호", "대표자", "처리(확보/제외/보류)"}, {"동명", "김동명", "제외"}}},
                  {"법인확인",
                   {{"상호", "처리(법인/제외)", "업체번호"},
                    {"코리아상사", "법인", id_text(corp)},
                    {"이미법인", "법인", id_text(corp_done)},
                    {"개인상점", "제외", id_text(person)},
                    {"개인상점", "모름", id_text(person)}}}}));
  // The three exclusions are 제외상사, 동명 and 개인상점 from the corporation sheet; the two holds are 보류상사
  // and 확보상사. 이름이다름 and the unknown id 99999 are the two not found. An empty decision and the word
  // 모름 on the corporation sheet are in none of the counts.
  EXPECT_EQ(counts.text(), "확보 0, 제외 3, 보류 2, 복구 1, 못찾음 2, 법인확인 2");

  auto c = company(excluded);
  EXPECT_EQ(c.status, "제외");
  EXPECT_EQ(c.next_check, "9999-12-31");
  EXPECT_EQ(findings(excluded).back().at("verdict"), "제외");
  EXPECT_EQ(findings(excluded).back().at("reason"), "담당자가 제외");

  EXPECT_EQ(company(held).status, "미확보");
  EXPECT_EQ(findings(held).back().at("verdict"), "보류");
  EXPECT_EQ(company(found).status, "확보완료");  // only REVIEW goes back to UNFOUND
  EXPECT_EQ(findings(found).size(), 1u);
  EXPECT_EQ(findings(found)[0].at("reason"), "담당자가 보류");

  EXPECT_EQ(company(by_ceo).status, "사람확인필요");
  EXPECT_EQ(findings(by_ceo).size(), 1u);
  EXPECT_EQ(scalar("SELECT status FROM companies WHERE name = '동명'"), "제외");

  c = company(closed);
  EXPECT_EQ(c.status, "확보완료");  // it still has its number
  EXPECT_EQ(c.biz_state, "수동복구");
  EXPECT_EQ(c.needs_detail, 1);
  EXPECT_EQ(c.detail_reason, "폐업 복구");
  // The date is worked out for UNFOUND although the company is back at 확보완료, so c.status must not
  // be put in its place here.
  EXPECT_EQ(c.next_check, pipeline::next_check_date(app::schedule(cfg), c.first_seen,
                                                    store::CompanyStatus::UNFOUND, kRunDate));
  EXPECT_EQ(findings(closed).back().at("reason"), "담당자가 폐업 제외를 복구");

  // A confirmed corporation leaves the waiting state and starts afresh: 미확보, marked for a detailed
  // search as 신규, and due on the run date itself rather than at 9999-12-31.
  c = company(corp);
  EXPECT_EQ(c.status, "미확보");
  EXPECT_EQ(c.corp_type, "법인");
  EXPECT_EQ(c.corp_reason, "담당자 확인");
  EXPECT_EQ(c.needs_detail, 1);
  EXPECT_EQ(c.detail_reason, "신규");
  EXPECT_EQ(c.next_check, kRunDate);
  EXPECT_EQ(findings(corp).back().at("verdict"), "법인확인");
  EXPECT_EQ(company(corp_done).status, "확보완료");  // no longer waiting: only the finding
  EXPECT_EQ(findings(corp_done).back().at("reason"), "담당자가 법인으로 확인");

  c = company(person);
  EXPECT_EQ(c.status, "제외");
  EXPECT_EQ(c.corp_type, "개인");
  // An exclusion on the corporation sheet leaves no finding, unlike the one on the candidate
  // sheet. The later 모름 row for the same company did not undo it.
  EXPECT_TRUE(findings(person).empty());
}

// One FEEDBACK setting with its expected effects. Two kinds of wrong number are told apart: one
// implied by the call result 팩스, and one the office reports in its own column. The setting decides
// whether the first is queued and in which state the second is stored.
struct FeedbackCase {
  const char* setting;
  int queued;            // "오판 신고 예약" from the fax result
  const char* reported;  // sending state of the explicit report
};

class ReviewCalls : public ReviewTest, public ::testing::WithParamInterface<FeedbackCase> {};

TEST_P(ReviewCalls, CallResultsAndReportsOnceEvenWhenAppliedTwice) {
  cfg.feedback = GetParam().setting;
  const auto fax = add_company(
      "팩스상사", {{"status", "확보완료"}, {"phone", "02-700-1000"}, {"homepage", "http://f.kr"}});
  const auto wrong = add_company(
      "오판상사", {{"status", "확보완료"}, {"phone", "02-700-2000"}, {"mobile", "010-7000-2000"}});
  const auto missed = add_company("부재상사", {{"status", "확보완료"}, {"phone", "0505-700-3000"}});
  const auto other = add_company("남의회사", {{"status", "확보완료"}, {"phone", "02-700-4000"}});
  const auto path =
      book({{"신규발견",
             {kCallHeader,
              {"팩스상사", "02-700-1000", "", "팩스", "", "", "", id_text(fax)},
              {"오판상사", "02-700-2000", "010-7000-2000", "", "", "", "다른 회사", id_text(wrong)},
              {"부재상사", "0505-700-3000 (안심번호)", "", "부재중", "오후에 다시", "", "", id_text(missed)},
              {"엉뚱한이름", "02-700-4000", "", "연락 거부", "", "팩스", "", id_text(other)},
              {"팩스상사", "", "", "몰라요", "", "", "", id_text(fax)}}}});

  const auto first = apply(path);
  const std::string queued = GetParam().queued ? ", 오판 신고 예약 1" : "";
  // Five rows give two results, 팩스 and 부재중, one unknown word, 몰라요, and one report. The row with
  // the wrong name is in none of these counts, nor under 못찾음, which stays 0 here.
  EXPECT_EQ(first.text(),
            "확보 0, 제외 0, 보류 0, 복구 0, 못찾음 0, 통화 결과 2, 알 수 없는 결과 1, 오판 신고 1" + queued);

  auto c = company(fax);
  EXPECT_EQ(c.phone, "");
  EXPECT_EQ(c.status, "일부확보");
  EXPECT_EQ(c.call_result, "팩스");
  c = company(wrong);
  EXPECT_EQ(c.phone, "02-700-2000");
  EXPECT_EQ(c.mobile, "");
  EXPECT_EQ(scalar("SELECT reason FROM bad_numbers WHERE company_id = " + id_text(wrong)),
            "오판 신고: 다른 회사");
  // The report is stored under all three settings and just its state differs: with never it is 2
  // instead of 0. The fax number checked next is another matter: it gets a row just with always.
  EXPECT_EQ(scalar("SELECT sent FROM feedback_out WHERE company_id = " + id_text(wrong)),
            GetParam().reported);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM feedback_out WHERE company_id = " + id_text(fax)),
            std::to_string(GetParam().queued));
  c = company(missed);
  EXPECT_EQ(c.call_result, "부재중");
  EXPECT_FALSE(c.next_call.empty());
  EXPECT_EQ(
      scalar("SELECT phone || '|' || memo || '|' || source FROM calls WHERE company_id = " + id_text(missed)),
      "0505-700-3000|오후에 다시|결과 파일 2026-11-02_결과.xlsx");
  c = company(other);  // its name says the row is another company's
  EXPECT_EQ(c.status, "확보완료");
  EXPECT_EQ(c.phone, "02-700-4000");
  EXPECT_EQ(c.dnc, 0);

  const std::string calls = count("calls"), bad = count("bad_numbers"), reports = count("feedback_out");
  const auto second = apply(path);
  // Three already applied: the two call results and the one report. 몰라요 is counted as unknown
  // again.
  EXPECT_EQ(second.text(), "확보 0, 제외 0, 보류 0, 복구 0, 못찾음 0, 이미 반영 3, 알 수 없는 결과 1");
  EXPECT_EQ(count("calls"), calls);
  EXPECT_EQ(count("bad_numbers"), bad);
  EXPECT_EQ(count("feedback_out"), reports);
}

// The setting becomes the last part of the test name. GoogleTest accepts letters, digits and
// underscores there and needs the names to differ, so a new setting must keep to that.
INSTANTIATE_TEST_SUITE_P(Feedback, ReviewCalls,
                         ::testing::Values(FeedbackCase{"ask", 0, "0"}, FeedbackCase{"always", 1, "0"},
                                           FeedbackCase{"never", 0, "2"}),
                         [](const auto& info) { return std::string(info.param.setting); });

TEST_F(ReviewTest, AWorkbookWithOnlyCallResultsOrUnreadableDecisions) {
  const auto a = add_company("가상사", {{"status", "확보완료"}, {"phone", "02-800-1000"}});
  const auto b = add_company("나상사", {{"status", "확보완료"}, {"phone", "02-800-2000"}});
  const TextSheet calls{"신규발견",
                        {kCallHeader,
                         {"가상사", "02-800-1000", "", "연결됨", "", "", "", id_text(a)},
                         {"나상사", "02-800-2000", "", "연결됨", "", "", "", id_text(b)}}};
  // No decision sheet is present at all, and that is accepted because there is call work to do.
  // The same absence is an error at the end of this test.
  EXPECT_EQ(apply(book({calls}, "only.xlsx")).text(),
            "확보 0, 제외 0, 보류 0, 복구 0, 못찾음 0, 통화 결과 2");

  // The decision header was renamed: the call part stays, the decisions wait for a mended file.
  const auto held = add_review("보류될상사", "02-800-3000");
  const TextSheet renamed{"사람확인_번호후보",
                          {{"상호", "처리", "업체번호"}, {"보류될상사", "보류", id_text(held)}}};
  EXPECT_EQ(apply(book({calls, renamed}, "renamed.xlsx")).text(),
            "확보 0, 제외 0, 보류 0, 복구 0, 못찾음 0, 통화 결과 2");
  EXPECT_EQ(company(held).status, "사람확인필요");
  // Two calls from each file. The rows are the same, but renamed.xlsx is another file name, so
  // they are not taken as already applied.
  EXPECT_EQ(count("calls"), "4");

  // Without any call work the refusal ends the application and nothing is written.
  const TextSheet untouched{"신규발견",
                            {kCallHeader, {"가상사", "02-800-1000", "", "", "", "", "", id_text(a)}}};
  // The exact text matters, as it tells the office which sheet and column to mend, so the
  // exception is caught by hand instead of with EXPECT_THROW.
  try {
    apply(book({untouched, renamed}, "refused.xlsx"));
    ADD_FAILURE() << "applied";
  } catch (const sheets::ReviewSheetError& e) {
    EXPECT_EQ(std::string(e.what()),
              "'사람확인_번호후보' 시트에 '처리(확보/제외)' 열이 없습니다. 열 이름을 바꾸지 마세요.");
  }
  EXPECT_THROW(apply(book({untouched}, "nodecisions.xlsx")), sheets::ReviewSheetError);
  EXPECT_EQ(count("calls"), "4");
}

TEST_F(ReviewTest, AFailurePartWayLeavesTheLedgerAsBefore) {
  const auto a = add_company("가상사", {{"status", "확보완료"}, {"phone", "02-800-1000"}});
  const auto b = add_review("나상사", "02-800-2000");
  const auto c = add_review("다상사", "02-800-3000");
  // The last decision's finding cannot be written.
  con().exec(
      "CREATE TRIGGER no_hold BEFORE INSERT ON findings WHEN NEW.verdict = '보류' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  // The trigger stops just the 보류 finding, so the confirmation above it in the sheet has its own
  // insert allowed. All of it, the call work included, must be taken back together when the hold
  // fails.
  const auto path =
      book({{"신규발견", {kCallHeader, {"가상사", "02-800-1000", "", "팩스", "", "", "", id_text(a)}}},
            {"사람확인_번호후보",
             {kReviewHeader,
              {"나상사", "", "", "", "확보", id_text(b)},
              {"다상사", "", "", "", "보류", id_text(c)}}}});
  EXPECT_ANY_THROW(apply(path));
  EXPECT_EQ(company(a).phone, "02-800-1000");
  EXPECT_EQ(company(a).call_result, "");
  EXPECT_EQ(company(b).status, "사람확인필요");
  EXPECT_EQ(count("calls"), "0");
  EXPECT_EQ(count("bad_numbers"), "0");
  EXPECT_EQ(count("findings"), "2");
}

TEST_F(ReviewTest, AFileThatIsNoWorkbookChangesNothing) {
  const auto path = home / "memo.xlsx";
  // The stream is a temporary and closes at the end of this statement, so the text is on disk
  // before apply opens the file.
  std::ofstream(path) << "not a workbook";
  EXPECT_THROW(apply(path), sheets::XlsxError);
  EXPECT_THROW(pipeline::apply_calls_from_file(con(), app::review_options(cfg), path), sheets::XlsxError);
}

TEST_F(ReviewTest, SourcesOfConfirmedNumbers) {
  const auto id = add_review("출처상사", "02-900-1000", "검색결과", "010-9000-1000");
  kit::insert_row(con(), "findings",
                  {{"company_id", std::to_string(id)},
                   {"run_date", "2026-11-02"},
                   {"source", "정밀조회"},
                   {"verdict", "확보완료"},
                   {"phone", "02-900-1000"},
                   {"phone_src", "홈페이지"},
                   {"mobile", "010-9000-1000"}});
  const auto c = company(id);
  // The newest finding with a source wins; a mobile whose findings carry no source is the person's.
  EXPECT_EQ(pipeline::detail::review_src(con(), c, "02-900-1000", "010-9000-1000"),
            (std::pair<std::string, std::string>{"홈페이지", "사람확인"}));
  // A number no finding holds counts as typed by the person, and an empty number has an empty
  // source. The outer brackets keep the commas of the pair from splitting the macro's arguments.
  EXPECT_EQ(pipeline::detail::review_src(con(), c, "02-900-9999", ""),
            (std::pair<std::string, std::string>{"사람확인", ""}));
  // A number that stood in the other column does not lend its source.
  EXPECT_EQ(pipeline::detail::review_src(con(), c, "010-9000-1000", "02-900-1000").first, "사람확인");
}

TEST_F(ReviewTest, RowsThatAreNotAppliedAsWrittenAreNamedInTheLog) {
  kit::LogCapture log;
  const auto review = add_review("검토상사", "02-300-4000");
  const auto other = add_review("다른상사", "02-300-5000");
  const auto corp = add_company("법인상사", {{"status", "법인확인필요"}});
  const auto counts = apply(book(
      {{"신규발견", {kCallHeader, {"가짜이름", "02-300-5000", "", "연결됨", "", "", "", id_text(other)}}},
       {"사람확인_번호후보",
        {kReviewHeader,
         {"검토상사", "", "", "", "확인함", id_text(review)},
         {"엉뚱한상사", "", "", "", "확보", id_text(other)},
         {"검토상사", "", "010-12", "", "확보", id_text(review)}}},
       {"법인확인", {{"상호", "처리(법인/제외)", "업체번호"}, {"법인상사", "모름", id_text(corp)}}}}));
  // An unknown word holds the case; the office sees which row and which word.
  EXPECT_EQ(counts.text(), "확보 0, 제외 0, 보류 1, 복구 0, 못찾음 1, 번호 확인 필요 1");
  // Rows are numbered as the office sees them in the sheet: the header is row 1, so the first
  // decision is row 2 and the third, with 010-12, is row 4.
  EXPECT_EQ(
      log.count(
          "'사람확인_번호후보' 시트 2행의 처리 '확인함'은(는) 확보·제외·복구가 아니라 보류로 처리했습니다."),
      1);
  EXPECT_EQ(log.count("결과 파일의 상호는 '엉뚱한상사'입니다. 이 줄은 반영하지 않았습니다."), 1);
  EXPECT_EQ(log.count("결과 파일의 상호는 '가짜이름'입니다."), 1);
  EXPECT_EQ(log.count("'사람확인_번호후보' 시트 4행의 확정 번호 '010-12'에서 전화번호를 읽을 수 없어"), 1);
  EXPECT_EQ(log.count("'법인확인' 시트 2행의 처리 '모름'은(는) 법인 또는 제외가 아니라 반영하지 않았습니다."),
            1);
  // An unknown word has two outcomes: on the candidate sheet it counts as 보류, on the corporation
  // sheet the row is left alone and the company keeps waiting.
  EXPECT_EQ(company(corp).status, "법인확인필요");
  EXPECT_EQ(count("calls"), "0");
}

}  // namespace
}  // namespace telvane
