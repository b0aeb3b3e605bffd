/*
 * Checks the evidence record as JSON and the views built from it: the flat text, the chunks per
 * source, the test for having evidence, and the trimmed copy. The JSON, text and chunk tests share
 * the record from realistic() and expect exact strings, so a change to its wording must be carried
 * into them. The trimming tests build their own pages, where the position of each line matters.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis/evidence_text.h"
#include "analysis/text_scan.h"
#include "kit/evidence_builders.h"
#include "records/evidence.h"
#include "records/judging.h"

namespace telvane::analysis {
namespace {

using kit::company;
using kit::failed_page;
using kit::local_item;
using kit::page;
using kit::play_app_page;
using kit::web_item;

// Holds each kind of source, including the awkward ones: a Google result without a link, a failed
// page and a Play page. Fields left empty are deliberate, since the views must show how they treat
// gaps.
records::Evidence realistic() {
  records::Evidence ev;
  ev.web.push_back(web_item("한빛소프트 - 회사소개", "https://hanbit.example/about",
                            "한빛소프트는 서울 강남구에 있는 소프트웨어 회사입니다."));
  auto g = web_item("한빛소프트 | 채용", "", "대표 김철수 02-555-1234");
  g.src = "google";
  g.unresolved = true;
  ev.web.push_back(g);
  ev.local.push_back(
      local_item("한빛소프트", "https://hanbit.example", "", "", "서울특별시 강남구 테헤란로 123"));
  ev.google_n = 1;
  ev.google_done = true;
  records::PublicMatch m;
  m.confidence = records::MatchGrade::high;
  m.phone = "02-555-1234";
  m.homepage = "http://hanbit.example";
  m.bizno = "123-81-67890";
  m.address = "서울특별시 강남구 테헤란로 123";
  m.reason = "공정위 통신판매사업자 정보와 일치: 대표자, 주소";
  ev.public_match = m;
  ev.pages.push_back(
      page("https://hanbit.example/", "상호: 한빛소프트 | 대표: 김철수\nTEL 02-555-1234", "한빛소프트"));
  ev.pages.push_back(failed_page("http://dead.example/", "HTTP 404", 404));
  ev.pages.push_back(
      play_app_page("com.hanbit.app", "한빛소프트", "이메일 help@hanbit.example\n전화 02-555-1234"));
  return ev;
}

TEST(EvidenceRecord, JsonRoundTripKeepsKeysAndOrder) {
  auto ev = realistic();
  std::string text = records::to_json_text(ev);
  auto j = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // ordered_json keeps the order of the text, so this checks the order in which the keys were
  // written; plain json would sort them.
  EXPECT_EQ(keys, (std::vector<std::string>{"web", "local", "google_n", "google_done", "public", "pages"}));
  EXPECT_EQ(j["web"][1]["src"], "google");
  EXPECT_EQ(j["local"][0]["roadAddress"], "서울특별시 강남구 테헤란로 123");
  EXPECT_EQ(j["pages"][2]["play"], true);
  // Looks at the raw text, because parsing would turn escaped characters back and hide the
  // difference.
  EXPECT_NE(text.find("한빛소프트"), std::string::npos) << "non-ASCII is written as itself";
  EXPECT_EQ(records::evidence_from_json_text(text), ev);

  // Through the plain json mapping as well.
  nlohmann::json plain = ev;
  // Plain json sorts its keys, so this also shows that reading does not depend on their order.
  EXPECT_EQ(plain.get<records::Evidence>(), ev);
}

// Unset fields are absent, not null, while pages is written as an array even when empty. The last
// check shows that absent keys read back as unset.
TEST(EvidenceRecord, OptionalKeysOnlyWhenSet) {
  records::Evidence ev;
  ev.web.push_back(web_item("a", "http://a.example", "b"));
  auto j = nlohmann::ordered_json::parse(records::to_json_text(ev));
  EXPECT_FALSE(j.contains("google_n"));
  EXPECT_FALSE(j.contains("google_done"));
  EXPECT_FALSE(j.contains("public"));
  EXPECT_TRUE(j["pages"].is_array());
  EXPECT_EQ(records::evidence_from_json_text(records::to_json_text(ev)), ev);
}

// Valid JSON of the wrong shape and broken JSON raise the same exception type, so a caller needs
// one handler.
TEST(EvidenceRecord, RejectsTextThatIsNoObject) {
  EXPECT_THROW(records::evidence_from_json_text("[1,2]"), records::RecordFormatError);
  EXPECT_THROW(records::evidence_from_json_text("{broken"), records::RecordFormatError);
}

// An empty field keeps its place as an empty line, as between the public phone and homepage or
// after the Google result without a link. The failed page still adds its address, but the public
// business number and the street addresses are not part of this text.
TEST(EvidenceViews, TextFollowsFixedOrderWithEmptyLines) {
  auto ev = realistic();
  std::string expected =
      "02-555-1234\n\nhttp://hanbit.example\n"
      "한빛소프트 - 회사소개\n한빛소프트는 서울 강남구에 있는 소프트웨어 "
      "회사입니다.\nhttps://hanbit.example/about\n"
      "한빛소프트 | 채용\n대표 김철수 02-555-1234\n\n"
      "한빛소프트\n\nhttps://hanbit.example\n"
      "상호: 한빛소프트 | 대표: 김철수\nTEL 02-555-1234\nhttps://hanbit.example/\n"
      "\nhttp://dead.example/\n"
      "이메일 help@hanbit.example\n전화 "
      "02-555-1234\nhttps://play.google.com/store/apps/details?id=com.hanbit.app&hl=ko&gl=KR";
  EXPECT_EQ(evidence_text(ev), expected);
}

TEST(EvidenceViews, ChunksPerSourceFailedPagesLeftOut) {
  auto ev = realistic();
  auto chunks = evidence_chunks(ev);
  // One public match, two web results, one local result and two of the three pages.
  ASSERT_EQ(chunks.size(), 1u + 2u + 1u + 2u);
  EXPECT_EQ(chunks[0].src, "공공데이터");
  EXPECT_EQ(chunks[0].url, "");
  // Fields are joined by one blank, so an empty field shows up as two blanks in a row.
  EXPECT_EQ(chunks[0].text,
            "공정위 통신판매사업자 정보와 일치: 대표자, 주소 서울특별시 강남구 테헤란로 123 02-555-1234  "
            "http://hanbit.example 123-81-67890");
  EXPECT_EQ(chunks[1].src, "검색");
  EXPECT_EQ(chunks[1].text, "한빛소프트 - 회사소개 한빛소프트는 서울 강남구에 있는 소프트웨어 회사입니다.  ");
  EXPECT_EQ(chunks[3].text, "한빛소프트  서울특별시 강남구 테헤란로 123 ");
  // where() gives the address when there is one; the public chunk has none and gives its source
  // name instead.
  EXPECT_EQ(chunks[3].where(), "https://hanbit.example");
  EXPECT_EQ(chunks[4].src, "페이지");
  ASSERT_TRUE(chunks[4].snippet);
  EXPECT_EQ(chunks[4].text, "한빛소프트  상호: 한빛소프트 | 대표: 김철수\nTEL 02-555-1234");
  EXPECT_EQ(chunks[4].digits, "025551234");
  EXPECT_EQ(chunks[5].text, "앱 개발자: 한빛소프트 이메일 help@hanbit.example\n전화 02-555-1234");
  EXPECT_FALSE(chunks[0].is_page());
  EXPECT_EQ(chunks[0].where(), "공공데이터");
}

TEST(EvidenceViews, HasEvidence) {
  records::Evidence empty;
  EXPECT_FALSE(has_evidence(empty));
  records::Evidence failed_only;
  failed_only.pages.push_back(failed_page("http://x.example", "HTTP 404", 404));
  EXPECT_FALSE(has_evidence(failed_only));
  records::Evidence with_public;
  // Being present is enough: a match with no field filled in still counts.
  with_public.public_match = records::PublicMatch{};
  EXPECT_TRUE(has_evidence(with_public));
  records::Evidence with_local;
  with_local.local.push_back(local_item("a", "", "", "", ""));
  EXPECT_TRUE(has_evidence(with_local));
  records::Evidence read_page;
  read_page.pages.push_back(page("http://x.example", "x"));
  EXPECT_TRUE(has_evidence(read_page));
}

TEST(TrimEvidence, KeepsNumberLinesWithNeighboursAndKeywordLinesAlone) {
  auto c = company("(주)하이미", "김철수", "서울특별시 강남구 테헤란로 123");
  records::Evidence ev;
  ev.pages.push_back(page("https://haimi.example",
                          "메뉴 하나\n메뉴 둘\n앞줄 설명\nT 02-555-1234 / F 02-555-1235\n뒷줄 설명\n메뉴 셋\n"
                          "하이미 소식\n메뉴 넷\n김 철 수 인사말\n테헤란로 123 오시는 길\n번호 123-81-67890\n"
                          "\n   \n마지막 메뉴"));
  auto out = trim_evidence(c, ev);
  // The phone line is split at the slash and brings one neighbour on each side. Lines with the
  // name, the representative or the street come alone, so the menu line between the phone block
  // and the name line is dropped. The name matches without its corporate marker, and the
  // representative even when written with blanks between the syllables.
  EXPECT_EQ(out.pages[0].snippet,
            "앞줄 설명\nT 02-555-1234\nF 02-555-1235\n뒷줄 설명\n하이미 소식\n김 철 수 인사말\n테헤란로 123 "
            "오시는 길\n"
            "번호 123-81-67890");
}

TEST(TrimEvidence, CutsDescriptionsMetaAndLongExcerpts) {
  auto c = company("가나다");
  records::Evidence ev;
  std::string long_desc;
  for (int i = 0; i < 400; ++i) long_desc += "가";
  ev.web.push_back(web_item("t", "http://a.example", long_desc));
  std::string snippet;
  // The 200 lines come to 2890 characters, well above the limit of 1200 passed below, so the cut
  // must happen.
  for (int i = 0; i < 200; ++i) snippet += "전화 문의 받습니다 " + std::to_string(i) + "\n";
  auto p = page("https://a.example", snippet);
  p.meta = std::string(300, 'm');
  ev.pages.push_back(p);
  auto dead = failed_page("https://b.example", "HTTP 404", 404);
  // A phone number on a failed page shows that trimming skips such a page whatever its text holds.
  dead.snippet = "전화 02-555-1234";
  ev.pages.push_back(dead);
  ev.pages.push_back(play_app_page("x.y", "가나다", std::string(2000, 'z')));
  auto out = trim_evidence(c, ev, 1200);
  // A Hangul syllable takes three bytes, so 300 characters are the first 900 of the 1200 bytes.
  EXPECT_EQ(out.web[0].description, long_desc.substr(0, 300 * 3));
  EXPECT_EQ(*out.pages[0].meta, std::string(150, 'm'));
  const std::string marker = "\n…(생략)";
  // Must stop the test on failure: with a snippet shorter than the marker, the subtraction below
  // would wrap around.
  ASSERT_TRUE(out.pages[0].snippet.ends_with(marker));
  std::string kept = out.pages[0].snippet.substr(0, out.pages[0].snippet.size() - marker.size());
  // The limit counts characters, not bytes, and the marker comes on top of it.
  EXPECT_EQ(char_count(kept), 1200u);
  EXPECT_EQ(out.pages[1], ev.pages[1]) << "failed pages stay as they are";
  EXPECT_EQ(out.pages[2], ev.pages[2]) << "Play pages stay as they are";
  EXPECT_EQ(out.local, ev.local);
}

}  // namespace
}  // namespace telvane::analysis
