/*
 * Tests how a number is judged by the text around it and by who else holds it. is_fax reads the
 * labels at a number, and check_number returns either a drop text, which rules the number out, or
 * review texts, which only cast doubt on it. screen weighs a phone and a mobile against each
 * other, and shared_number names the other businesses with the same number. Most tests build
 * pages, turn them into a view and compare the Korean texts exactly, so a change of wording in the
 * rules fails here.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "analysis/normalize.h"
#include "analysis/risk.h"
#include "kit/evidence_builders.h"
#include "kit/workbook_files.h"
#include "store/companies.h"
#include "store/db.h"

namespace telvane::analysis {
namespace {

using kit::company;
using kit::page;
using kit::play_app_page;
using kit::web_item;

// Makes one page for each address and snippet pair, in the order given, so a test can put the same
// number on several sites.
records::Evidence pages_of(std::initializer_list<std::pair<const char*, std::string>> list) {
  records::Evidence ev;
  for (const auto& [url, snippet] : list) ev.pages.push_back(page(url, snippet));
  return ev;
}

// Own domain and shared table default to empty, so those two rules come into play only in tests
// that pass them. The view lives only for this call.
CheckResult check(const records::ReducedCompany& c, const records::Evidence& ev, std::string_view number,
                  std::string_view own_domain = "", const records::SharedTable& shared = {}) {
  auto view = view_of(ev);
  return check_number(shared, c, number, view, own_domain);
}

TEST(IsFax, LabelsBeforeTheNumber) {
  struct Case {
    const char* text;
    const char* number;
    bool fax;
  };
  // In "T. 02-111-2222 F. 02-333-4444" each label goes with the number after it, so only the
  // second is a fax. A joint Tel/Fax label leaves the number a phone. So does a single appearance
  // under a phone label, whether it comes before or after the fax line.
  const Case cases[] = {
      {"Tel/Fax 02-111-2222", "02-111-2222", false},
      {"Fax·H. P 02-333-4444", "02-333-4444", false},  // h + . + p with blanks between is a phone heading
      {"T. 02-111-2222 F. 02-333-4444", "02-333-4444", true},
      {"T. 02-111-2222 F. 02-333-4444", "02-111-2222", false},
      {"FAX: 02-333-4444", "02-333-4444", true},
      {"팩스 02-333-4444", "02-333-4444", true},
      {"ⓕ 02-333-4444", "02-333-4444", true},
      {"office 02-333-4444", "02-333-4444", false},
      {"F. 02-333-4444\n대표번호 02-333-4444", "02-333-4444", false},
      {"대표번호 02-333-4444\nF. 02-333-4444", "02-333-4444", false},
      {"02-333-4444", "02-333-4444", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_fax(c.number, c.text), c.fax) << c.text << " / " << c.number;
}

// A drop settles the matter, so no review text comes with it. The other number in the same snippet
// is the control: the fax label must not spread to it.
TEST(CheckNumber, FaxDropsAtOnce) {
  auto ev = pages_of({{"https://haimi.example", "T. 02-111-2222 F. 02-333-4444"}});
  auto r = check(company("하이미"), ev, "02-333-4444");
  EXPECT_EQ(r.drop, "팩스 번호로 보여 제외(02-333-4444)");
  EXPECT_TRUE(r.review.empty());
  EXPECT_EQ(check(company("하이미"), ev, "02-111-2222").drop, "");
}

// A support centre's heading right before the number drops it, and the drop text quotes the words
// that matched.
TEST(CheckNumber, SupportCentreHeading) {
  auto c = company("하이미");
  auto portal = pages_of({{"https://portal.example/list", "서울시 창업지원센터 02-555-1234"}});
  EXPECT_EQ(check(c, portal, "02-555-1234").drop,
            "지원기관 대표번호로 보여 제외(02-555-1234, 번호 앞 '창업지원센터')");
  auto own = pages_of({{"https://www.haimi.example/", "서울시 창업지원센터 02-555-1234"}});
  EXPECT_EQ(check(c, own, "02-555-1234", "haimi.example").drop, "");
  auto centre = pages_of({{"https://portal.example/", "센터 전화 : 02-555-1234"}});
  EXPECT_EQ(check(c, centre, "02-555-1234").drop,
            "지원기관 대표번호로 보여 제외(02-555-1234, 번호 앞 '센터 전화')");
  // "고객센터 전화" contains the "센터 전화" that was dropped just above, so a customer desk has to be told
  // apart from a support centre.
  auto desk = pages_of({{"https://portal.example/", "고객센터 전화 : 02-555-1234"}});
  EXPECT_EQ(check(c, desk, "02-555-1234").drop, "");
  // The company is itself such a centre, or its own name stands between heading and number.
  EXPECT_EQ(check(company("강남창업지원센터"), portal, "02-555-1234").drop, "");
  auto named = pages_of({{"https://portal.example/", "창업지원센터 입주 하이미 02-555-1234"}});
  EXPECT_EQ(check(c, named, "02-555-1234").drop, "");
}

// Here the wording is on the page but does not head the number, so the number is kept and only
// marked for review.
TEST(CheckNumber, SupportOrganisationPages) {
  auto c = company("하이미");
  auto tenants = pages_of({{"https://portal.example/t", "입주기업 소개 하이미 대표 02-555-1234"}});
  EXPECT_EQ(check(c, tenants, "02-555-1234").review,
            std::vector<std::string>{"지원기관·입주기업 페이지의 번호일 수 있음(02-555-1234, '입주기업')"});
  // The portal page is still in the evidence, yet a page elsewhere with the number and no such
  // wording clears the doubt.
  auto plus_news = tenants;
  plus_news.pages.push_back(page("https://www.hankyung.com/article/1", "하이미 02-555-1234"));
  EXPECT_TRUE(check(c, plus_news, "02-555-1234").review.empty());
  // The snippet has only the name and the number, so the match comes from the address.
  auto campus = pages_of({{"https://campustown.example.ac.kr/a", "하이미 02-555-1234"}});
  EXPECT_EQ(check(c, campus, "02-555-1234").review,
            std::vector<std::string>{"지원기관·입주기업 페이지의 번호일 수 있음(02-555-1234, 'campustown')"});
  // 운영 followed by 시간 means opening hours, written with or without a blank, and must not be taken
  // for an operator.
  auto hours = pages_of({{"https://portal.example/", "고객센터 운영 시간 09-18시 02-555-1234"},
                         {"https://b.example", "센터 운영시간 02-555-1234"}});
  EXPECT_TRUE(check(c, hours, "02-555-1234").review.empty());
  // A customer desk is no operator, but the wording right after it still counts.
  auto operators = pages_of({{"https://portal.example/", "고객센터 운영 기관 안내 02-555-1234"}});
  EXPECT_EQ(check(c, operators, "02-555-1234").review,
            std::vector<std::string>{"지원기관·입주기업 페이지의 번호일 수 있음(02-555-1234, '운영 기관')"});
}

// Doubts raised by words beside the number: an office trade, or another corporation's name.
TEST(CheckNumber, OfficeWordsAndOtherCorporations) {
  struct Case {
    records::ReducedCompany company;
    std::string snippet;
    std::vector<std::string> review;
  };
  // 세무 raises a doubt for a trading company but not for one whose own business is 세무. An office
  // word also counts after the number, and the corporate mark may stand before or after the name.
  // Nothing is raised when the company's own name is next to the number, when a label such as 대표
  // follows the mark, or when only a single syllable does, as in "㈜가 나다".
  const Case cases[] = {
      {company("라마바무역", "", "", "무역업"),
       "세무회계 하나로 02-555-1234",
       {"다른 회사·사무소 번호일 수 있음(02-555-1234, 번호 옆에 '세무' 표기)"}},
      {company("라마바", "", "", "세무 서비스"), "세무회계 하나로 02-555-1234", {}},
      {company("라마바"),
       "02-555-1234 공유 오피스 라운지",
       {"다른 회사·사무소 번호일 수 있음(02-555-1234, 번호 옆에 '공유 오피스' 표기)"}},
      {company("라마바"),
       "㈜가나다 02-555-1234",
       {"다른 회사·사무소 번호일 수 있음(02-555-1234, 번호 바로 앞에 다른 법인명 '㈜가나다')"}},
      {company("라마바"),
       "가나다 주식회사 | 02-555-1234",
       {"다른 회사·사무소 번호일 수 있음(02-555-1234, 번호 바로 앞에 다른 법인명 '가나다 주식회사')"}},
      {company("라마바"), "㈜카페24 02-555-1234", {}},
      {company("라마바"), "주식회사 가나다 | 라마바 02-555-1234", {}},
      {company("라마바"), "(주)라마바 02-555-1234", {}},
      {company("라마바"), "㈜대표 02-555-1234", {}},
      {company("라마바"), "(주) 의 02-555-1234", {}},
      {company("라마바"), "㈜가 나다 02-555-1234", {}},
  };
  for (const auto& cs : cases) {
    records::Evidence ev;
    ev.pages.push_back(page("https://x.example", cs.snippet));
    EXPECT_EQ(check(cs.company, ev, "02-555-1234").review, cs.review) << cs.snippet;
  }
}

// check_number puts the table's text into the review as it stands, so a token comes through
// unresolved.
TEST(CheckNumber, SharedTableToken) {
  auto ev = pages_of({{"https://x.example", "하이미 02-555-1234"}});
  records::SharedTable shared{{"02-555-1234", "@S0@"}};
  EXPECT_EQ(check(company("하이미"), ev, "02-555-1234", "", shared).review,
            std::vector<std::string>{"대표자가 다른 업체에 같은 번호가 있음(02-555-1234 ↔ @S0@)"});
}

TEST(OtherPerson, NameNearTheMobile) {
  struct Case {
    const char* ceo;
    std::string snippet;
    std::vector<std::string> review;
  };
  // A name counts when it follows a label (담당자 홍길동) or precedes a title (홍길동 팀장). The
  // representative's own name near the number settles it, even spaced out as "김 철 수" and with
  // another person close by. A masked "김**" raises nothing even beside a different surname. 고객센터
  // and the company's own name stand where a person's name could, and must not be read as one.
  const Case cases[] = {
      {"김철수",
       "담당자 홍길동 010-1234-5678",
       {"010 옆 이름이 대표자(김철수)가 아님(010-1234-5678, '홍길동')"}},
      {"김철수", "대표 김철수 010-1234-5678 담당 홍길동", {}},
      {"김**", "담당자 홍길동 010-1234-5678", {}},
      {"김철수",
       "홍길동 팀장 010-1234-5678",
       {"010 옆 이름이 대표자(김철수)가 아님(010-1234-5678, '홍길동')"}},
      {"김철수", "김 철 수 010-1234-5678 홍길동 과장", {}},
      {"김철수", "담당자 고객센터 010-1234-5678", {}},
      {"김철수", "문의 하이미 010-1234-5678", {}},
  };
  for (const auto& cs : cases) {
    records::Evidence ev;
    ev.pages.push_back(page("https://x.example", cs.snippet));
    EXPECT_EQ(check(company("하이미", cs.ceo), ev, "010-1234-5678").review, cs.review) << cs.snippet;
  }
}

// An app page may name a private developer instead of a firm. That name is held against the
// representative like one beside the number, and the same person in both places raises nothing.
TEST(OtherPerson, IndividualPlayDeveloper) {
  records::Evidence ev;
  ev.pages.push_back(play_app_page(
      "a.b", "박민수",
      "구글 플레이 앱 '하이미'의 앱 지원(개발자 연락처) 정보\n개발자: 박민수\n전화번호: 010-1234-5678"));
  auto r = check(company("하이미", "김철수"), ev, "010-1234-5678");
  EXPECT_EQ(r.review,
            std::vector<std::string>{"010 옆 이름이 대표자(김철수)가 아님(010-1234-5678, '박민수')"});
  records::Evidence own;
  own.pages.push_back(
      play_app_page("a.b", "김철수", "구글 플레이 앱\n개발자: 김철수\n전화번호: 010-1234-5678"));
  EXPECT_TRUE(check(company("하이미", "김철수"), own, "010-1234-5678").review.empty());
}

// A doubtful number is given up only when the other one is clean: its slot is emptied and its
// review text moves to the notes.
TEST(Screen, CleanBesideRiskyAndBothRisky) {
  auto c = company("라마바", "김철수");
  records::Evidence ev;
  ev.pages.push_back(page("https://x.example", "라마바 대표 02-777-1234\n담당자 홍길동 010-1234-5678"));
  auto view = view_of(ev);
  std::vector<std::string> notes;
  auto r = screen(c, view, "02-777-1234", "010-1234-5678", "", notes);
  EXPECT_EQ(r.phone, "02-777-1234");
  EXPECT_EQ(r.mobile, "");
  EXPECT_TRUE(r.review.empty());
  EXPECT_EQ(notes,
            std::vector<std::string>{
                "의심 번호는 저장하지 않음: 010 옆 이름이 대표자(김철수)가 아님(010-1234-5678, '홍길동')"});

  // With both in doubt there is no better one to prefer, so both stay, their texts go to review
  // with the phone's first, and the notes stay empty.
  records::Evidence both;
  both.pages.push_back(page("https://x.example", "㈜가나다 02-777-1234"));
  both.pages.push_back(page("https://y.example", "담당자 홍길동 010-1234-5678"));
  auto both_view = view_of(both);
  notes.clear();
  auto r2 = screen(c, both_view, "02-777-1234", "010-1234-5678", "", notes);
  EXPECT_EQ(r2.phone, "02-777-1234");
  EXPECT_EQ(r2.mobile, "010-1234-5678");
  EXPECT_EQ(r2.review,
            (std::vector<std::string>{
                "다른 회사·사무소 번호일 수 있음(02-777-1234, 번호 바로 앞에 다른 법인명 '㈜가나다')",
                "010 옆 이름이 대표자(김철수)가 아님(010-1234-5678, '홍길동')"}));
  EXPECT_TRUE(notes.empty());

  // A fax is dropped even though no other number is left, and its note lacks the prefix used for
  // doubtful numbers.
  records::Evidence fax;
  fax.pages.push_back(page("https://x.example", "T. 02-111-2222 F. 02-333-4444"));
  auto fax_view = view_of(fax);
  notes.clear();
  auto r3 = screen(c, fax_view, "02-333-4444", "", "", notes);
  EXPECT_EQ(r3.phone, "");
  EXPECT_EQ(notes, std::vector<std::string>{"팩스 번호로 보여 제외(02-333-4444)"});
}

// Six companies hold the same number, each standing in a different relation to the first, so one
// lookup exercises all the exclusions.
class SharedNumber : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<SQLite::Database>(store::connect(dir / "companies.db"));
    add(1, "하이미", "김철수", "02-555-1234", "");
    add(2, "하이미 2호점", "김철수", "02-555-1234", "");  // same representative
    add(3, "다른상사", "김**", "", "02-555-1234");        // masked, same surname and length
    add(4, "가나다", "", "02-555-1234", "");              // no representative
    add(5, "라마바", "이영희", "02-555-1234", "");
    add(6, "하이미", "박민수", "02-555-1234", "");  // same compared name
  }
  // Stores the compared forms through norm_name and norm_person, next to the raw text. Binding is
  // by position, so the bind calls must follow the column list. Status and dates are the same in
  // each row and play no part in the expected result.
  void add(int id, const std::string& name, const std::string& ceo, const std::string& phone,
           const std::string& mobile) {
    SQLite::Statement q(*db,
                        "INSERT INTO companies (id, name, name_norm, ceo, ceo_norm, phone, mobile, "
                        "first_seen, status, next_check) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, '2026-01-01', '미확보', '2026-01-01')");
    q.bind(1, id);
    q.bind(2, name);
    q.bind(3, norm_name(name));
    q.bind(4, ceo);
    q.bind(5, norm_person(ceo));
    q.bind(6, phone);
    q.bind(7, mobile);
    q.exec();
  }
  // Declared before db so that it is destroyed after it: the connection closes while the directory
  // object still exists.
  kit::TempDir dir;
  std::unique_ptr<SQLite::Database> db;
};

// Of the six rows, 1 is the company itself, 2 has the same representative, 3 has a masked name
// that fits 김철수, and 6 has the same compared name. That leaves 4 and 5. An unknown representative
// is no proof of a link, so 가나다 is listed as 대표 미상.
TEST_F(SharedNumber, OtherBusinessesOnly) {
  store::Company me;
  me.id = 1;
  me.name = "하이미";
  me.name_norm = "하이미";
  me.ceo = "김철수";
  me.ceo_norm = "김철수";
  auto shared = [&](std::string_view number) {
    return shared_number(me, store::number_holders(*db, me.id, number));
  };
  // A number nobody holds and an empty number both give an empty text, not an error.
  EXPECT_EQ(shared("02-555-1234"), "가나다(대표 미상), 라마바(대표 이영희)");
  EXPECT_EQ(shared("02-999-1234"), "");
  EXPECT_EQ(shared(""), "");
}

}  // namespace
}  // namespace telvane::analysis
