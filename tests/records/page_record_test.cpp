// The page record's JSON form: key order, optional keys, Play records.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/page_record.h"

namespace telvane::records {
namespace {

// Writes the record through ordered_json, which keeps insertion order, so the exact dump pins the
// key order as well as the values.
TEST(PageRecordJson, KeysInOrderAndRoundTrip) {
  PageRecord ok;
  ok.url = "http://a.kr/";
  ok.ok = true;
  ok.status = 200;
  ok.title = "홈";
  ok.snippet = "대표 홍";
  ok.contact_link = "http://a.kr/about";
  ok.meta = "설명";
  ok.text = "대표 홍";
  const nlohmann::ordered_json j = ok;
  EXPECT_EQ(j.dump(),
            R"({"url":"http://a.kr/","ok":true,"status":200,"reason":"","title":"홈","snippet":"대표 홍",)"
            R"("js_only":false,"contact_link":"http://a.kr/about","meta":"설명","text":"대표 홍"})");
  EXPECT_EQ(j.get<PageRecord>(), ok);
  // Plain nlohmann::json sorts its keys, so this second trip shows that reading goes by key name
  // and not by position.
  const nlohmann::json plain = ok;
  EXPECT_EQ(plain.get<PageRecord>(), ok);

  // With nothing else set, status is still written, as null, while the unset meta and text lose
  // their keys altogether.
  PageRecord failed;
  failed.url = "http://b.kr/";
  failed.reason = "robots.txt가 자동 접근을 막음";
  const nlohmann::ordered_json f = failed;
  EXPECT_EQ(f.dump(),
            R"({"url":"http://b.kr/","ok":false,"status":null,"reason":"robots.txt가 자동 접근을 막음",)"
            R"("title":"","snippet":"","js_only":false,"contact_link":""})");
  EXPECT_EQ(f.get<PageRecord>(), failed);
}

TEST(PageRecordJson, PlayRecordsHaveNoStatusOrText) {
  PageRecord play;
  play.url = "https://play.google.com/store/apps/details?id=a&hl=ko&gl=KR";
  play.ok = true;
  play.status = 200;  // never written for Play pages
  play.title = "구글 플레이: 앱";
  play.meta = "개발자: 가나";
  play.play = true;
  const nlohmann::ordered_json j = play;
  EXPECT_FALSE(j.contains("status"));
  EXPECT_FALSE(j.contains("text"));
  // back() is the value of the last key in insertion order, so a true value has to close the
  // record.
  EXPECT_EQ(j.back(), true);
  EXPECT_TRUE(j.get<PageRecord>().play);
  // The 200 set above does not survive the trip, so a Play record carrying a status cannot be
  // compared whole with its copy.
  EXPECT_FALSE(j.get<PageRecord>().status.has_value());
}

}  // namespace
}  // namespace telvane::records
