/*
 * Tests which numbers provide_rules gives out and which it blanks, judged by the kind of source
 * each came from. Inputs go in as a Slot and results are compared with a Want inside expect_rules,
 * which builds the same company for each case. A withheld number leaves an empty slot and a note
 * with the reason and the number, while a weak source for an ordinary phone keeps the number and
 * lowers the grade. Later tests add pages, because map widgets, privacy headings and Play
 * developers are judged from the evidence.
 */
#include <gtest/gtest.h>

#include "analysis/privacy.h"
#include "analysis/source_type.h"
#include "kit/evidence_builders.h"

namespace telvane::analysis {
namespace {

namespace st = source_type;
using kit::company;
using kit::page;
using kit::play_app_page;

// The family reaches from 0500 to 0507 here, split by hyphens or blanks. A bare prefix is no
// number, and 505 after an area code does not count.
TEST(Is050, Family) {
  EXPECT_TRUE(is_050("0507-1234-5678"));
  EXPECT_TRUE(is_050("0500 123 4567"));
  EXPECT_FALSE(is_050("050"));
  EXPECT_FALSE(is_050("070-1234-5678"));
  EXPECT_FALSE(is_050("02-505-1234"));
}

// An empty source type means unclassified and shows up as 미분류 in the notes. The views own no text,
// so what they point to must outlive the Slot.
struct Slot {
  std::string phone, mobile, match;
  std::string_view phone_src, mobile_src;
};

// Notes are compared as a whole and in order, the phone's before the mobile's.
struct Want {
  std::string phone, mobile, match;
  std::vector<std::string> notes;
};

// in.match has to be a word grade_of_word knows, as its value is taken with no fallback. Failures
// are reported at the lines in this helper, so only the label tells which case broke.
void expect_rules(const records::Evidence& ev, const Slot& in, const Want& want, const char* label) {
  auto c = company("(주)하이미", "김철수");
  std::vector<std::string> notes;
  auto out = provide_rules(c, ev, in.phone, in.mobile, records::grade_of_word(in.match).value(), in.phone_src,
                           in.mobile_src, notes);
  EXPECT_EQ(out.phone, want.phone) << label;
  EXPECT_EQ(out.mobile, want.mobile) << label;
  EXPECT_EQ(records::grade_word(out.match), want.match) << label;
  EXPECT_EQ(notes, want.notes) << label;
}

// With no pages, source type and incoming grade alone decide. The homepage 010 passes at 상 and is
// withheld at 중. Withholding a number leaves the grade as it was.
TEST(ProvideRules, PersonalAndDutyNumbers) {
  records::Evidence none;
  expect_rules(none, {"", "010-1234-5678", "상", "", st::CORPINFO},
               {"",
                "",
                "상",
                {"휴대폰(010)은 회사 홈페이지·구글플레이 개발자 정보에 있을 때만 제공 (출처: "
                 "기업정보사이트)(010-1234-5678)"}},
               "mobile on a directory site");
  expect_rules(none, {"", "010-1234-5678", "상", "", st::HOMEPAGE}, {"", "010-1234-5678", "상", {}},
               "mobile on homepage, 상");
  expect_rules(none, {"", "010-1234-5678", "중", "", st::HOMEPAGE},
               {"",
                "",
                "중",
                {"휴대폰(010)은 회사 홈페이지·구글플레이 개발자 정보에 있을 때만 제공 (출처: "
                 "홈페이지)(010-1234-5678)"}},
               "mobile on homepage, 중");
  expect_rules(
      none, {"", "010-1234-5678", "상", "", ""},
      {"",
       "",
       "상",
       {"휴대폰(010)은 회사 홈페이지·구글플레이 개발자 정보에 있을 때만 제공 (출처: 미분류)(010-1234-5678)"}},
      "no source type");
  // A 050 follows the mobile's rule even in the phone slot: from the same search source, the 070
  // below is kept and only drops from 상 to 중.
  expect_rules(none, {"0507-1234-5678", "", "상", st::SEARCH, ""},
               {"",
                "",
                "상",
                {"안심번호(050)은 회사 홈페이지·구글플레이 개발자 정보에 있을 때만 제공 (출처: "
                 "검색결과)(0507-1234-5678)"}},
               "050 phone from a search summary");
  expect_rules(none, {"02-555-1234", "", "상", st::PRIVACY, ""},
               {"", "", "상", {"개인정보 보호책임자·민원 담당 번호라 제공하지 않음(02-555-1234)"}},
               "privacy");
  expect_rules(
      none, {"02-555-1234", "010-1234-5678", "중", st::RECRUIT, st::RECRUIT},
      {"",
       "",
       "중",
       {"채용 담당 번호라 제공하지 않음(02-555-1234)", "채용 담당 번호라 제공하지 않음(010-1234-5678)"}},
      "recruit, both slots");
  expect_rules(none, {"070-1234-5678", "", "상", st::SEARCH, ""},
               {"070-1234-5678",
                "",
                "중",
                {"대표번호 출처가 검색결과(회사가 직접 공개한 곳이 아님)이라 확인 등급 '중'"}},
               "070 from search keeps the number, lowers the grade");
  expect_rules(
      none, {"02-555-1234", "", "상", "", ""},
      {"02-555-1234", "", "중", {"대표번호 출처가 미분류(회사가 직접 공개한 곳이 아님)이라 확인 등급 '중'"}},
      "landline without source type");
  expect_rules(none, {"02-555-1234", "", "상", st::PUBLIC, ""}, {"02-555-1234", "", "상", {}},
               "public register");
}

// A homepage 050 is withheld when it appears only beside a map.
TEST(ProvideRules, MapWidget050) {
  records::Evidence widget;
  widget.pages.push_back(page("https://haimi.example", "오시는 길 네이버 지도 0507-1234-5678"));
  expect_rules(widget, {"0507-1234-5678", "", "상", st::HOMEPAGE, ""},
               {"",
                "",
                "상",
                {"홈페이지 지도·플레이스 위젯 안의 050이라 제공하지 않음 (자동으로 붙은 안심번호일 수 "
                 "있음)(0507-1234-5678)"}},
               "050 beside a map only");
  // The widget page stays in the copy, so one appearance away from any map word is enough to give
  // the number out.
  records::Evidence footer = widget;
  footer.pages.push_back(page("https://haimi.example/about",
                              std::string(70, '.') + " 대표전화 0507-1234-5678 " + std::string(40, '.')));
  expect_rules(footer, {"0507-1234-5678", "", "상", st::HOMEPAGE, ""}, {"0507-1234-5678", "", "상", {}},
               "050 also in the footer");
}

// The same heading that bars a number from a privacy source only adds a note here, so a note does
// not always mean an empty slot.
TEST(ProvideRules, PrivacyHeadingOnHomepageIsGivenOutWithNote) {
  records::Evidence ev;
  ev.pages.push_back(page("https://haimi.example", "개인정보 보호책임자 02-555-1234"));
  expect_rules(
      ev, {"02-555-1234", "", "상", st::HOMEPAGE, ""},
      {"02-555-1234",
       "",
       "상",
       {"홈페이지에 개인정보 보호책임자·민원 담당으로 적힌 번호(02-555-1234) - 홈페이지 공개 번호라 제공"}},
      "privacy heading on the homepage");
}

TEST(ProvideRules, PlayDeveloperMustBeTheCompany) {
  records::Evidence other;
  other.pages.push_back(play_app_page("a.b", "다른회사", "앱 지원\n전화 02-555-1234"));
  expect_rules(other, {"02-555-1234", "", "상", st::PLAY, ""},
               {"", "", "상", {"구글플레이 개발자가 대상 법인과 달라 제공하지 않음(02-555-1234)"}},
               "other developer");
  // "하이미 주식회사" matches "(주)하이미": the corporate form and its position do not matter. The 010 passes
  // at 중 here, unlike one from the homepage.
  records::Evidence own;
  own.pages.push_back(play_app_page("a.b", "하이미 주식회사", "앱 지원\n전화 02-555-1234\n010-1234-5678"));
  expect_rules(own, {"02-555-1234", "010-1234-5678", "중", st::PLAY, st::PLAY},
               {"02-555-1234", "010-1234-5678", "중", {}}, "company's own app");
  // The developer's name alone is not enough, the number must be on the app page too. A page
  // marked as not ok proves nothing, though its text is unchanged.
  auto c = company("(주)하이미");
  EXPECT_TRUE(detail::play_dev_ok(c, own, "010-1234-5678"));
  EXPECT_FALSE(detail::play_dev_ok(c, own, "010-9999-5678"));
  records::Evidence failed = own;
  failed.pages[0].ok = false;
  EXPECT_FALSE(detail::play_dev_ok(c, failed, "02-555-1234"));
}

}  // namespace
}  // namespace telvane::analysis
