/*
 * Pins the JSON form of search items and public matches by comparing exact dumps or key lists,
 * then reading the JSON back and comparing with the original. Writing goes through ordered_json,
 * because key order is part of what is checked. Sparse input is covered too, where fields are null
 * or absent.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kit/evidence_builders.h"
#include "records/public_match.h"
#include "records/search_item.h"

namespace telvane {
namespace {

using kit::web_item;
using nlohmann::ordered_json;
using records::PublicMatch;
using records::SearchItem;

TEST(SearchItemJsonTest, KeysPresentOnlyForTheirKindInOrder) {
  SearchItem web = web_item("제목", "https://a.example", "설명");
  EXPECT_EQ(ordered_json(web).dump(),
            R"({"title":"제목","link":"https://a.example","description":"설명","kind":"web"})");

  // Category and the two addresses sit between description and kind, and road_address goes out as
  // "roadAddress". The empty link and description are still written.
  SearchItem local;
  local.title = "가게";
  local.kind = "local";
  local.category = "한식";
  local.address = "서울 강남구 역삼동 1";
  local.road_address = "서울 강남구 테헤란로 1";
  EXPECT_EQ(
      ordered_json(local).dump(),
      R"({"title":"가게","link":"","description":"","category":"한식","address":"서울 강남구 역삼동 1",)"
      R"("roadAddress":"서울 강남구 테헤란로 1","kind":"local"})");

  SearchItem google = web_item("구글", "", "요약");
  google.src = "google";
  google.unresolved = true;
  EXPECT_EQ(
      ordered_json(google).dump(),
      R"({"title":"구글","link":"","description":"요약","kind":"web","src":"google","unresolved":true})");

  // Each item is read back from both JSON types, so key order must not matter to the reader.
  for (const auto& i : {web, local, google}) {
    EXPECT_EQ(ordered_json(i).get<SearchItem>(), i);
    EXPECT_EQ(nlohmann::json(i).get<SearchItem>(), i);
  }
}

// A null title and an absent link both read as "", an absent address stays unset, and an absent
// kind becomes "web".
TEST(SearchItemJsonTest, MissingAndNullFieldsReadAsEmpty) {
  auto read =
      nlohmann::json::parse(R"({"title":null,"kind":"local","roadAddress":"길 1"})").get<SearchItem>();
  EXPECT_EQ(read.title, "");
  EXPECT_EQ(read.link, "");
  EXPECT_EQ(read.kind, "local");
  EXPECT_EQ(read.road_address, std::optional<std::string>("길 1"));
  EXPECT_FALSE(read.address.has_value());
  EXPECT_EQ(nlohmann::json::parse("{}").get<SearchItem>().kind, "web");
}

TEST(PublicMatchJsonTest, AllKeysInOrderAndBack) {
  // The values are given by position and nearly all are strings, so reordering the struct's fields
  // would still compile while moving them under other keys.
  PublicMatch m{records::MatchGrade::high,
                "02-555-1234",
                "",
                "http://a.kr",
                "111-22-33333",
                "서울 강남구 테헤란로 1",
                "",
                "공정위 통신판매사업자 정보와 일치: 대표자, 주소"};
  ordered_json j = m;
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"confidence", "phone", "email", "homepage", "bizno", "address",
                                            "note", "reason"}));
  EXPECT_EQ(j.get<PublicMatch>(), m);
}

}  // namespace
}  // namespace telvane
