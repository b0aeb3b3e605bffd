/*
 * Checks a lookup that reduces the given numbers to ten digits, posts them in batches and gathers
 * the answers in one map keyed by number. FakeNts supplies the replies and records the requests,
 * so both directions are compared. A failure in any batch must surface as NtsError, with the
 * service key masked in its text. The number cleaning, answer parsing and masking helpers are also
 * called directly.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kit/fake_nts.h"
#include "sources/nts.h"

namespace telvane {
namespace {

using kit::FakeNts;
using kit::Reply;
using sources::lookup;
using sources::NtsError;

TEST(NtsNumbersTest, DigitsOnlyDedupAndTenDigits) {
  // Non-digits are dropped, then only ten-digit results are kept, once each and in first-seen
  // order. "123-45-67890" and "1234567890" become one entry, while nine or eleven digits, blanks
  // and "abc" fall away.
  std::vector<std::string> given = {"123-45-67890",   "1234567890", "123456789", "12345678901",
                                    " 220-81-12345 ", "",           "abc"};
  EXPECT_EQ(sources::detail::nts_numbers(given), (std::vector<std::string>{"1234567890", "2208112345"}));
}

TEST(NtsLookupTest, StatesFromTheAnswer) {
  FakeNts nts;
  nts.set_status("1234567890", {"계속사업자", "", "부가가치세 일반과세자"});
  nts.set_status("2208112345", {"폐업자", "20230131", "부가가치세 간이과세자"});
  nts.set_status("3333333333", {"휴업자", "", "면세사업자"});
  // The last of the five inputs repeats the first without hyphens, so four entries come back. No
  // status was set for 9999999999, yet it must appear, as "미등록".
  auto result = lookup("plainkey", {"123-45-67890", "220-81-12345", "3333333333", "9999999999", "1234567890"},
                       20, nts.base_url());
  ASSERT_EQ(result.size(), 4u);
  EXPECT_EQ(result["1234567890"], (sources::NtsStatus{"계속사업자", "", "부가가치세 일반과세자"}));
  EXPECT_EQ(result["2208112345"], (sources::NtsStatus{"폐업자", "20230131", "부가가치세 간이과세자"}));
  EXPECT_EQ(result["3333333333"].state, "휴업자");
  EXPECT_EQ(result["9999999999"].state, "미등록");

  auto reqs = nts.requests(kit::kNtsStatusPath);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].param("serviceKey"), "plainkey");
  EXPECT_EQ(reqs[0].param("returnType"), "JSON");
  EXPECT_EQ(FakeNts::numbers_of(reqs[0]),
            (std::vector<std::string>{"1234567890", "2208112345", "3333333333", "9999999999"}));
}

TEST(NtsLookupTest, EmptyStateWithoutRegistrationWordsStaysEmpty) {
  std::map<std::string, sources::NtsStatus> out;
  // An empty b_stt becomes "미등록" only when tax_type says the number is not registered; otherwise
  // it stays empty. The third entry has no b_no to file it under and is skipped.
  sources::detail::parse_nts_answer(nlohmann::json::parse(R"({"data":[
      {"b_no":"1111111111","b_stt":"","tax_type":"국세청에 등록되지 않은 사업자등록번호입니다."},
      {"b_no":"2222222222","b_stt":"","tax_type":""},
      {"b_stt":"계속사업자"}]})"),
                                    out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out["1111111111"].state, "미등록");
  EXPECT_EQ(out["2222222222"].state, "");
}

TEST(NtsLookupTest, BatchesOfOneHundredInOrder) {
  FakeNts nts;
  std::vector<std::string> numbers;
  // Starting at 1000000000 keeps each number at ten digits, so none is dropped, and the offset
  // shows its batch: the second begins at +100.
  for (int i = 0; i < 250; ++i) numbers.push_back(std::to_string(1000000000 + i));
  auto result = lookup("k", numbers, 20, nts.base_url());
  EXPECT_EQ(result.size(), 250u);
  auto reqs = nts.requests(kit::kNtsStatusPath);
  ASSERT_EQ(reqs.size(), 3u);
  std::vector<std::size_t> sizes;
  for (const auto& r : reqs) sizes.push_back(FakeNts::numbers_of(r).size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
  EXPECT_EQ(FakeNts::numbers_of(reqs[1]).front(), "1000000100");
  EXPECT_EQ(FakeNts::numbers_of(reqs[2]).back(), "1000000249");
}

TEST(NtsLookupTest, NothingToAskSendsNothing) {
  FakeNts nts;
  EXPECT_TRUE(lookup("k", {"123", ""}, 20, nts.base_url()).empty());
  EXPECT_EQ(nts.count(), 0u);
}

TEST(NtsLookupTest, KeyWithPercentIsSentUnchangedAndPlusIsEncoded) {
  FakeNts nts;
  // A key containing % is taken as already encoded; encoding it again would turn %2B into %252B.
  // The second key is plain, and its + must be encoded because a bare + reads as a space in a
  // query.
  lookup("abc%2Bdef%3D%3D", {"1234567890"}, 20, nts.base_url());
  lookup("abc+def==", {"1234567890"}, 20, nts.base_url());
  auto reqs = nts.requests(kit::kNtsStatusPath);
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_NE(reqs[0].target.find("?serviceKey=abc%2Bdef%3D%3D&returnType=JSON"), std::string::npos)
      << reqs[0].target;
  EXPECT_EQ(reqs[0].param("serviceKey"), "abc+def==");
  EXPECT_NE(reqs[1].target.find("serviceKey=abc%2Bdef%3D%3D"), std::string::npos) << reqs[1].target;
  EXPECT_EQ(reqs[1].param("serviceKey"), "abc+def==");
  EXPECT_EQ(reqs[1].param("returnType"), "JSON");
}

std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const NtsError& e) {
    return e.what();
  }
  // Matches no expected message, so a call that throws nothing fails the comparison.
  return "(no error)";
}

TEST(NtsLookupTest, FailuresRaiseWithKoreanMessages) {
  struct Case {
    const char* what;
    Reply reply;
    std::string message;
  };
  const std::string long_body(300, 'z');
  const Case cases[] = {
      {"unauthorized", Reply::json("{}", 401),
       "국세청 상태조회 인증 실패 - NTS_SERVICE_KEY(Decoding 키)와 활용신청 승인 여부를 확인하세요."},
      {"forbidden", Reply::json("{}", 403),
       "국세청 상태조회 인증 실패 - NTS_SERVICE_KEY(Decoding 키)와 활용신청 승인 여부를 확인하세요."},
      {"server error", Reply::text(long_body, 500),
       "국세청 상태조회 오류 HTTP 500: " + long_body.substr(0, 200)},
      {"not json", Reply::text("<OpenAPI_ServiceResponse>SERVICE ERROR</OpenAPI_ServiceResponse>"),
       "국세청 상태조회 응답 해석 실패: <OpenAPI_ServiceResponse>SERVICE ERROR</OpenAPI_ServiceResponse>"},
  };
  for (const auto& c : cases) {
    FakeNts nts;
    nts.sequence("POST", kit::kNtsStatusPath, {c.reply});
    EXPECT_EQ(error_of([&] { lookup("k", {"1234567890"}, 20, nts.base_url()); }), c.message) << c.what;
  }
}

TEST(NtsLookupTest, LaterBatchFailureFailsTheWholeLookup) {
  FakeNts nts;
  std::vector<std::string> numbers;
  for (int i = 0; i < 150; ++i) numbers.push_back(std::to_string(2000000000 + i));
  // 150 numbers make two batches. The first is answered and the second gets 502, and the caller
  // receives the exception, not the half already read.
  nts.sequence(
      "POST", kit::kNtsStatusPath,
      {Reply::json(R"({"data":[{"b_no":"2000000000","b_stt":"계속사업자"}]})"), Reply::json("{}", 502)});
  EXPECT_THROW(lookup("k", numbers, 20, nts.base_url()), NtsError);
}

TEST(NtsLookupTest, TransportFailureMasksTheKey) {
  std::string base;
  {
    FakeNts gone;
    base = gone.base_url();
  }
  const std::string key = "SeCrEt+Key/==";
  std::string message = error_of([&] { lookup(key, {"1234567890"}, 2, base); });
  EXPECT_EQ(message.rfind("국세청 상태조회 접속 실패: ", 0), 0u) << message;
  // Percent-encoding leaves letters unchanged, so this one search finds the key in raw or encoded
  // form.
  EXPECT_EQ(message.find("SeCrEt"), std::string::npos) << message;
}

TEST(NtsMaskTest, EveryFormOfTheKeyIsMasked) {
  const std::string key = "ab+c/d==";
  // The key stands here once encoded and twice raw, so replacing only one form or only the first
  // match would leave it visible.
  std::string text = "url https://h/x?serviceKey=ab%2Bc%2Fd%3D%3D raw ab+c/d== again ab+c/d==";
  std::string masked = sources::detail::mask_key(text, key);
  EXPECT_EQ(masked, "url https://h/x?serviceKey=*** raw *** again ***");
  EXPECT_EQ(sources::detail::mask_key("abc%2Bdef in url", "abc%2Bdef"), "*** in url");
}

}  // namespace
}  // namespace telvane
