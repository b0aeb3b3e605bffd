// Labels that belong to a number wherever they are written: a fax heading before a bracketed
// area code, a bracketed label right after the number, labels on the line before the number.
#include <gtest/gtest.h>

#include <string>

#include "analysis/risk.h"
#include "kit/evidence_builders.h"

namespace telvane::analysis {
namespace {

using kit::company;
using kit::page;

TEST(IsFax, HeadingBeforeABracketedAreaCode) {
  struct Case {
    const char* text;
    const char* number;
    bool fax;
  };
  const Case cases[] = {
      {"F. (02) 3826-4928", "02-3826-4928", true},
      {"F.(02)3826-4928", "02-3826-4928", true},
      {"F (02) 3826-4928", "02-3826-4928", true},
      {"F: （02） 3826-4928", "02-3826-4928", true},
      {"T. (02) 3826-4927 F. (02) 3826-4928", "02-3826-4928", true},
      // Controls: the phone beside the fax stays a phone.
      {"T. (02) 3826-4927 F. (02) 3826-4928", "02-3826-4927", false},
      {"(02) 3826-4928", "02-3826-4928", false},
      {"Tel/Fax (02) 3826-4928", "02-3826-4928", false},
      {"IF (02) 3826-4928", "02-3826-4928", false},  // f inside a word
  };
  for (const auto& c : cases) EXPECT_EQ(is_fax(c.number, c.text), c.fax) << c.text << " / " << c.number;
}

TEST(IsFax, LabelRightAfterTheNumber) {
  struct Case {
    const char* text;
    const char* number;
    bool fax;
  };
  const Case cases[] = {
      {"02-3836-5928 (팩스)", "02-3836-5928", true},
      {"02-3836-5928(FAX)", "02-3836-5928", true},
      {"02-3836-5928 [Fax]", "02-3836-5928", true},
      {"02-3836-5928 （팩스）", "02-3836-5928", true},
      {"02-3836-5928 (F)", "02-3836-5928", true},
      {"02-3836-5927 (대표) 02-3836-5928 (팩스)", "02-3836-5928", true},
      // Controls: "(대표)" and the other phone labels keep a phone a phone, also when a fax
      // label belongs to the number before it.
      {"02-3836-5927 (대표) 02-3836-5928 (팩스)", "02-3836-5927", false},
      {"02-3836-5928 (팩스) 02-3836-5927 (대표)", "02-3836-5927", false},
      {"02-3836-5928 (팩스) 02-3836-5927", "02-3836-5927", false},
      {"02-3836-5927 (대표번호)", "02-3836-5927", false},
      {"팩스 02-3836-5927 (대표)", "02-3836-5927", false},
      {"02-3836-5927 (Tel)", "02-3836-5927", false},
      {"02-3836-5927 (평일 9시-18시)", "02-3836-5927", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_fax(c.number, c.text), c.fax) << c.text << " / " << c.number;
}

records::Evidence one_page(const char* url, std::string snippet) {
  records::Evidence ev;
  ev.pages.push_back(page(url, std::move(snippet)));
  return ev;
}

CheckResult check(const records::ReducedCompany& c, const records::Evidence& ev, std::string_view number,
                  std::string_view own_domain = "") {
  auto view = view_of(ev);
  return check_number({}, c, number, view, own_domain);
}

TEST(CheckNumber, OtherLabelsRightAfterTheNumber) {
  auto c = company("하이미", "김철수");
  struct Case {
    const char* snippet;
    const char* number;
    const char* drop;    // "" when kept
    std::size_t review;  // review texts when kept
  };
  const Case cases[] = {
      {"02-555-1234 (창업지원센터)", "02-555-1234",
       "지원기관 대표번호로 보여 제외(02-555-1234, 번호 앞 '창업지원센터')", 0},
      {"02-555-1234 (고객센터)", "02-555-1234", "", 0},
      {"02-555-1234 (세무회계)", "02-555-1234", "", 1},
      {"010-2345-6789 (담당 홍길동)", "010-2345-6789", "", 1},
      {"010-2345-6789 (대표 김철수)", "010-2345-6789", "", 0},
      {"02-555-1234 (대표)", "02-555-1234", "", 0},
  };
  for (const auto& k : cases) {
    auto r = check(c, one_page("https://portal.example/p", k.snippet), k.number);
    EXPECT_EQ(r.drop, k.drop) << k.snippet;
    if (r.drop.empty()) {
      EXPECT_EQ(r.review.size(), k.review) << k.snippet;
    }
  }
}

TEST(CheckNumber, LabelOnTheLineBeforeItsNumber) {
  // A definition list or a table read in page order: each label stands on the line before
  // its number.
  auto c = company("하이미");
  const std::string list =
      "본사\nTEL\n02-3826-4927\nFAX\n02-3826-4928\n공장\nTEL\n031-555-1234\n팩스\n031-555-1235";
  auto ev = one_page("https://haimi.example/contact", list);
  struct Case {
    const char* number;
    bool dropped;
  };
  const Case cases[] = {
      {"02-3826-4927", false}, {"02-3826-4928", true}, {"031-555-1234", false}, {"031-555-1235", true}};
  for (const auto& k : cases) EXPECT_EQ(!check(c, ev, k.number).drop.empty(), k.dropped) << k.number;
}

}  // namespace
}  // namespace telvane::analysis
