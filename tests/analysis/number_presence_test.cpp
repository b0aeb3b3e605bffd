// A number is in a text only as a number of its own, in whatever form it is written: Unicode
// dashes for hyphens, the international form, never as digits inside a longer run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/normalize.h"
#include "analysis/risk.h"
#include "analysis/text_scan.h"
#include "kit/evidence_builders.h"

namespace telvane::analysis {
namespace {

TEST(FindPhones, UnicodeDashesReadAsHyphens) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"02\u20103826\u20104928", {"02-3826-4928"}},  // hyphen
      {"02\u20113826\u20114928", {"02-3826-4928"}},  // non-breaking hyphen
      {"02\u20123826\u20124928", {"02-3826-4928"}},  // figure dash
      {"02\u20133826\u20134928", {"02-3826-4928"}},  // en dash
      {"02\u20143826\u20144928", {"02-3826-4928"}},  // em dash
      {"02\u20153826\u20154928", {"02-3826-4928"}},  // horizontal bar
      {"02\u22123826\u22124928", {"02-3826-4928"}},  // minus sign
      {"02\uFE633826\uFE634928", {"02-3826-4928"}},  // small hyphen-minus
      {"031\u2013123\u20134567 / 1588\u20131234", {"031-123-4567", "1588-1234"}},
      {"02\u2013\u2013\u20133826-4928", {}},  // three dashes are three separators
      {"02\u20163826\u20164928", {}},         // a double vertical line is no dash
  };
  for (const auto& c : cases) EXPECT_EQ(find_phones(c.text), c.want) << c.text;
}

TEST(FindPhones, InternationalFormWithBracketedAreaCode) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"+82 2-3826-4928", {"02-3826-4928"}},
      {"+82 (2) 3826-4928", {"02-3826-4928"}},
      {"+82 (02) 3826-4928", {"02-3826-4928"}},
      {"+82 (31) 123-4567", {"031-123-4567"}},
      {"+82 (0)2 3826 4928", {"02-3826-4928"}},
      {"Tel. +82\u20132\u20133826\u20134928", {"02-3826-4928"}},
      {"+82 (2345) 3826-4928", {}},  // no area code is four digits long
  };
  for (const auto& c : cases) EXPECT_EQ(find_phones(c.text), c.want) << c.text;
}

TEST(NumberStandsIn, OnlyANumberOfItsOwn) {
  struct Case {
    const char* text;
    const char* number;
    bool in;
  };
  const Case cases[] = {
      {"대표 02-3826-4928", "02-3826-4928", true},
      {"대표 02 - 3826 - 4928", "02-3826-4928", true},
      {"0238264928", "02-3826-4928", true},
      {"02-1588-1234", "1588-1234", true},
      {"02-111-2222 031-333-4444", "031-333-4444", true},
      {"계좌 110-0238-264928-01", "02-3826-4928", false},    // regrouped inside an account number
      {"계좌 110-02-3826-4928-01", "02-3826-4928", false},   // its groups, joined to more groups
      {"주문번호 2024023826492817", "02-3826-4928", false},  // inside an order number
      {"등록 1023826492", "02-3826-4928", false},            // digits touch on the left
      {"02-3826-49281", "02-3826-4928", false},              // and on the right
      {"+82 2-3826-4928", "02-3826-4928", true},
      {"+82 (2) 3826-4928", "02-3826-4928", true},
      {"+82 (0)2 3826 4928", "02-3826-4928", true},
      {"+82-10-1234-5678", "010-1234-5678", true},
      {"02\u20133826\u20134928", "02-3826-4928", true},
      {"02\u22123826\uFE634928", "02-3826-4928", true},
      {"+1 82 2-3826-4928", "02-3826-4928", false},  // not Korea's code
  };
  for (const auto& c : cases)
    EXPECT_EQ(number_stands_in(c.text, c.number), c.in) << c.text << " / " << c.number;
}

TEST(DigitAppearances, InternationalForms) {
  struct Case {
    const char* text;
    std::size_t count;
  };
  const Case cases[] = {
      {"+82 2-3826-4928", 1},
      {"+82 (2) 3826-4928", 1},
      {"+82 (0)2 3826 4928", 1},
      {"+82 02-3826-4928", 1},
      {"+82\u20132\u20133826\u20134928", 1},
      {"+1 82 2-3826-4928", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(digit_appearances(c.text, "02-3826-4928").size(), c.count) << c.text;
}

TEST(GroupAppearances, DashesAndTheInternationalForm) {
  struct Case {
    const char* text;
    std::size_t count;
    std::size_t start;  // byte where the first appearance starts
  };
  const Case cases[] = {
      {"T 02\u20133826\u20134928", 1, 2}, {"F +82 2-3826-4928", 1, 2}, {"F +82 (2) 3826-4928", 1, 2},
      {"F +82 (0)2-3826-4928", 1, 2},     {"F +82 3826-4928", 0, 0},  // the area code is missing
      {"F 1102-3826-4928", 0, 0},                                     // a digit before
  };
  for (const auto& c : cases) {
    auto spans = group_appearances(c.text, "02-3826-4928", true);
    ASSERT_EQ(spans.size(), c.count) << c.text;
    if (c.count) {
      EXPECT_EQ(spans.front().start, c.start) << c.text;
    }
  }
}

TEST(ContactSources, ChunkHoldingTheDigitsInsideALongerRunIsNoSource) {
  records::Evidence ev;
  ev.pages.push_back(kit::page("https://portal.example/tenants", "입주기업 목록 하이미 02-3826-4928"));
  ev.pages.push_back(kit::page("https://bank.example/notice", "입금 계좌 110-0238-264928-01"));
  ev.pages.push_back(kit::page("https://global.example/", "Tel +82 (2) 3826-4928"));
  auto view = view_of(ev);
  auto sources = contact_sources(view.chunks, "02-3826-4928");
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0]->url, "https://portal.example/tenants");
  EXPECT_EQ(sources[1]->url, "https://global.example/");
}

TEST(IsFax, InternationalAndDashedFaxNumbers) {
  struct Case {
    const char* text;
    bool fax;
  };
  const Case cases[] = {
      {"FAX +82 2-3826-4928", true},          {"F. +82 (2) 3826-4928", true},
      {"팩스 02\u20133826\u20134928", true},  {"TEL +82 2-3826-4928", false},
      {"전화 02\u22123826\u22124928", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_fax("02-3826-4928", c.text), c.fax) << c.text;
}

}  // namespace
}  // namespace telvane::analysis
