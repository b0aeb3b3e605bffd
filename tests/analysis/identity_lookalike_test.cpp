// A company with the same name and a representative of the same name elsewhere is no proof
// of identity: its own registration number or another city on the source holds the level down.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/identity.h"
#include "kit/evidence_builders.h"

namespace telvane::analysis {
namespace {

records::AiResult ai(std::string match) {
  records::AiResult r;
  r.match = records::grade_of_word(match).value_or(records::MatchGrade::none);
  return r;
}

TEST(VerifyIdentity, LookAlikeIsHeldBelowTheTopLevel) {
  const auto target = kit::company("하이미", "김철수", "부산광역시 해운대구 센텀로 1", "", "214-86-12345");
  struct Case {
    const char* what;
    const char* snippet;
    const char* ai;
    const char* want;
    const char* note;  // "" for no note
  };
  const Case cases[] = {
      {"another registration number", "(주)하이미 대표 김철수 사업자등록번호 301-81-55555 TEL 02-555-1234",
       "상", "중", "출처의 사업자등록번호(301-81-55555)가 대장(214-86-12345)과 달라 상으로 두지 않음"},
      {"another registration number, the judge unsure",
       "(주)하이미 대표 김철수 사업자등록번호 301-81-55555 TEL 02-555-1234", "중", "중",
       "출처의 사업자등록번호(301-81-55555)가 대장(214-86-12345)과 달라 상으로 두지 않음"},
      {"another city", "(주)하이미 대표 김철수 주소 서울특별시 강남구 테헤란로 5 TEL 02-555-1234", "상", "중",
       "출처 주소의 지역(서울)이 대장 주소(부산)와 달라 상으로 두지 않음"},
      {"another city in a province", "(주)하이미 대표 김철수 경기도 화성시 봉담읍 TEL 02-555-1234", "상",
       "중", "출처 주소의 지역(경기 화성시)이 대장 주소(부산)와 달라 상으로 두지 않음"},
      // Controls: the company's own number, its own city, or no address at all.
      {"own registration number", "(주)하이미 대표 김철수 사업자등록번호 214-86-12345 TEL 02-555-1234", "상",
       "상", ""},
      {"own city, another road", "(주)하이미 대표 김철수 부산광역시 해운대구 다른로 9 TEL 02-555-1234", "상",
       "상", ""},
      {"a branch elsewhere beside the own city",
       "(주)하이미 대표 김철수 본사 부산광역시 해운대구 / 지점 서울특별시 중구 TEL 02-555-1234", "상", "상",
       ""},
      {"no address", "(주)하이미 대표 김철수 TEL 02-555-1234", "상", "상", ""},
  };
  for (const auto& c : cases) {
    records::Evidence ev;
    ev.pages.push_back(kit::page("https://haimi-lookalike.example/", c.snippet));
    auto view = view_of(ev);
    std::vector<std::string> notes;
    EXPECT_EQ(records::grade_word(verify_identity(target, ai(c.ai), view, "02-555-1234", "", notes)), c.want)
        << c.what;
    const bool held = std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
      return n.find("상으로 두지 않음") != std::string::npos;
    });
    if (*c.note) {
      EXPECT_NE(std::find(notes.begin(), notes.end(), c.note), notes.end())
          << c.what << ": " << ::testing::PrintToString(notes);
    } else {
      EXPECT_FALSE(held) << c.what << ": " << ::testing::PrintToString(notes);
    }
  }
}

TEST(VerifyIdentity, LookAlikeFooterIsNotPromoted) {
  // The footer names the company and a representative of that name, but with another
  // registration number: the judge's 중 stays 중.
  const auto target = kit::company("하이미", "김철수", "부산광역시 해운대구 센텀로 1", "", "214-86-12345");
  records::Evidence ev;
  ev.pages.push_back(kit::page("https://haimi-lookalike.example/",
                               "(주)하이미 대표자 김철수 사업자등록번호 301-81-55555 전화 02-555-1234"));
  auto view = view_of(ev);
  std::vector<std::string> notes;
  EXPECT_EQ(records::grade_word(verify_identity(target, ai("중"), view, "02-555-1234", "", notes)), "중");
  // Control: the same footer with the company's own number is promoted as before.
  records::Evidence own;
  own.pages.push_back(kit::page("https://haimi.example/", "(주)하이미 대표자 김철수 전화 02-555-1234"));
  auto own_view = view_of(own);
  notes.clear();
  EXPECT_EQ(records::grade_word(verify_identity(target, ai("중"), own_view, "02-555-1234", "", notes)), "상");
}

}  // namespace
}  // namespace telvane::analysis
