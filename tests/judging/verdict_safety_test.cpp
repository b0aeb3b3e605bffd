// Verdicts that must not store another's number as the company's: a tenant list the judge
// calls the homepage, a number that only stands inside a longer digit run, a fax whose label
// stands after it.
#include <gtest/gtest.h>

#include <string>

#include "analysis/evidence_text.h"
#include "analysis/risk.h"
#include "judging/local_engine.h"
#include "kit/evidence_builders.h"
#include "store/company.h"

namespace telvane {
namespace {

using judging::decide;
using records::AiResult;
using records::Evidence;

// Claims the high grade and two matched items whatever the evidence says, so when a test expects
// less than FOUND, the lowering has to come from decide reading the page. Only the phone and
// homepage vary between callers.
AiResult proposal(std::string phone, std::string homepage) {
  AiResult r;
  r.match = records::MatchGrade::high;
  r.phone = std::move(phone);
  r.homepage = std::move(homepage);
  r.reason = "홈페이지에서 확인";
  r.matched = {"상호", "대표자"};
  return r;
}

// Looks at the status alone; a test that cares which number was stored must compare v.phone as
// well.
bool stored_as_found(const records::Verdict& v) { return v.status == store::CompanyStatus::FOUND; }

// The pages below repeat or contradict this registration number and this Seoul address, so
// changing a field here can turn a matching page into a look-alike, or the reverse.
const records::ReducedCompany kTarget =
    kit::company("가나상사", "홍길동", "서울특별시 중구 세종대로 110", "사무용품 도매", "214-86-12345");

constexpr const char* kTenants = "https://campustown.example.kr/companies";
constexpr const char* kHome = "https://gana.co.kr";

// Files the lines under kTenants, the same URL the proposal then names as homepage, so the claim
// points at a page that is in the evidence.
Evidence tenant_list(std::string lines) {
  Evidence ev;
  ev.pages.push_back(kit::page(kTenants, std::move(lines), "입주기업 소개"));
  return ev;
}

TEST(HomepageClaim, TenantListCalledTheHomepageKeepsItsChecks) {
  struct Case {
    const char* what;
    std::string page;
    const char* phone;
  };
  // The second row is the strictest: 02-555-1234 stands right after the target's own name and
  // representative, yet a tenant list is not enough to store it as FOUND.
  const Case cases[] = {
      {"centre's switchboard",
       "○○캠퍼스타운 입주기업 소개\n가나상사 대표 홍길동 사무용품 도매\n창업지원센터 02-777-1000",
       "02-777-1000"},
      {"number on a tenant list",
       "입주기업 목록\n가나상사 대표 홍길동 02-555-1234\n라마바 대표 김영희 02-555-9876", "02-555-1234"},
      {"another corporate name right before the number",
       "입주기업 목록\n가나상사 대표 홍길동 | (주)라마바 02-555-9876", "02-555-9876"},
  };
  for (const auto& c : cases) {
    const auto ev = tenant_list(c.page);
    // The judge calls the tenant list the homepage; the checks still read the page.
    const auto v = decide(kTarget, proposal(c.phone, kTenants), ev, {}, {});
    // Only the combination fails. A verdict that keeps the number under another status passes, and
    // so does one that drops the number.
    EXPECT_FALSE(stored_as_found(v) && v.phone == c.phone)
        << c.what << ": " << ::testing::PrintToString(v.notes);
  }
}

TEST(HomepageClaim, ConfirmedHomepageStillSparesItsOwnPages) {
  // Control: the company's own site, confirmed by its registration number, mentions the
  // centre that selected it; its own footer number is found.
  Evidence ev;
  // The first line names a startup centre, as a tenant list might, but the second carries
  // 214-86-12345, the same number as kTarget. That match confirms the site, so the centre's name
  // must not cost the footer number its FOUND.
  ev.pages.push_back(
      kit::page(kHome,
                "2024 창업지원센터 선정기업\n(주)가나상사 | 대표 홍길동 | 사업자등록번호 214-86-12345\n"
                "서울특별시 중구 세종대로 110 | TEL 02-555-1234",
                "가나상사"));
  const auto v = decide(kTarget, proposal("02-555-1234", kHome), ev, {}, {});
  EXPECT_TRUE(stored_as_found(v)) << ::testing::PrintToString(v.notes);
  EXPECT_EQ(v.phone, "02-555-1234");
}

// Calls confirmed_own_domain directly, so a failure here points at the domain rule and not at the
// rest of decide. An empty want means the domain stays unconfirmed.
TEST(HomepageClaim, OwnDomainIsConfirmedByRegisterOrRegistrationNumber) {
  struct Case {
    const char* what;
    const char* page_url;
    const char* page_text;
    const char* register_homepage;  // "" for no public record
    const char* want;
  };
  const Case cases[] = {
      {"registration number on the page", kHome, "사업자등록번호 214-86-12345", "", "gana.co.kr"},
      {"register gives the same homepage", kHome, "회사 소개", "http://www.gana.co.kr/", "gana.co.kr"},
      {"claim alone", kHome, "회사 소개", "", ""},
      {"another registration number", kHome, "사업자등록번호 214-86-99999", "", ""},
      {"number on a page elsewhere", "https://portal.example/?site=gana.co.kr", "사업자등록번호 214-86-12345",
       "", ""},
  };
  for (const auto& c : cases) {
    Evidence ev;
    ev.pages.push_back(kit::page(c.page_url, c.page_text));
    // Without a register homepage public_match stays unset, so the row tests a missing record and
    // not a record with an empty homepage.
    if (*c.register_homepage) {
      records::PublicMatch m;
      m.homepage = c.register_homepage;
      ev.public_match = m;
    }
    auto view = analysis::view_of(ev);
    EXPECT_EQ(analysis::confirmed_own_domain(kTarget, view, kHome), c.want) << c.what;
  }
}

TEST(NumberPresence, JudgesNumberMustStandAsANumberOfItsOwn) {
  struct Case {
    const char* text;
    bool kept;
  };
  // Stripped of separators the number is 025551234. Both refused rows contain that run,
  // 110-025-551234-07 across its hyphens and 2024025551234 after its first four digits, so a plain
  // digit search would accept them. The +82 rows lack the leading 0, and the fourth row uses en
  // dashes instead of hyphens.
  const Case cases[] = {
      {"(주)가나상사 대표 홍길동 TEL 02-555-1234", true},
      {"(주)가나상사 대표 홍길동 TEL +82 2-555-1234", true},
      {"(주)가나상사 대표 홍길동 TEL +82 (2) 555-1234", true},
      {"(주)가나상사 대표 홍길동 TEL 02\u2013555\u20131234", true},
      {"(주)가나상사 대표 홍길동 입금계좌 110-025-551234-07", false},
      {"(주)가나상사 대표 홍길동 주문번호 2024025551234", false},
  };
  for (const auto& c : cases) {
    Evidence ev;
    ev.pages.push_back(kit::page(kHome, c.text));
    const auto v = decide(kTarget, proposal("02-555-1234", kHome), ev, {}, {});
    EXPECT_EQ(v.phone == "02-555-1234", c.kept) << c.text << ": " << ::testing::PrintToString(v.notes);
  }
}

TEST(FaxLabels, TrailingFaxLabelIsNotStored) {
  Evidence ev;
  // Each label follows its number, so (대표) ends the line just above the fax number. Reading a
  // label only from the text before a number would take 02-3836-5928 for the representative line.
  ev.pages.push_back(kit::page(kHome, "(주)가나상사 대표 홍길동\n02-3836-5927 (대표)\n02-3836-5928 (팩스)"));
  auto v = decide(kTarget, proposal("02-3836-5928", kHome), ev, {}, {});
  EXPECT_EQ(v.phone, "");
  // Control: the representative line beside it is found.
  v = decide(kTarget, proposal("02-3836-5927", kHome), ev, {}, {});
  EXPECT_EQ(v.phone, "02-3836-5927");
  EXPECT_TRUE(stored_as_found(v)) << ::testing::PrintToString(v.notes);
}

TEST(LookAlike, SameNameAndRepresentativeElsewhereGoesToReviewAtMost) {
  struct Case {
    const char* what;
    const char* page;
    bool found;
  };
  // Each refused row carries a single contradiction, the first a different registration number and
  // the second a Busan address, so either one alone must be enough to hold the verdict back.
  const Case cases[] = {
      {"another registration number",
       "(주)가나상사 | 대표 홍길동 | 사업자등록번호 105-81-77777 | TEL 02-555-1234", false},
      {"another city", "(주)가나상사 | 대표 홍길동 | 부산광역시 해운대구 센텀로 9 | TEL 02-555-1234", false},
      // Control: the company's own footer.
      {"own footer", "(주)가나상사 | 대표 홍길동 | 서울특별시 중구 세종대로 110 | TEL 02-555-1234", true},
  };
  for (const auto& c : cases) {
    Evidence ev;
    ev.pages.push_back(kit::page("https://gana-trade.example/", c.page));
    const auto v = decide(kTarget, proposal("02-555-1234", "https://gana-trade.example/"), ev, {}, {});
    EXPECT_EQ(stored_as_found(v), c.found) << c.what << ": " << ::testing::PrintToString(v.notes);
    // A look-alike is lowered, not discarded: the proposed high grade must come out as medium and
    // the status as REVIEW.
    if (!c.found) {
      EXPECT_EQ(v.match, records::MatchGrade::medium) << c.what;
      EXPECT_EQ(v.status, store::CompanyStatus::REVIEW) << c.what;
    }
  }
}

}  // namespace
}  // namespace telvane
