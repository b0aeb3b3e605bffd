/*
 * Checks the key tests behind the settings: a key typed by the user is trimmed, tried with one
 * real request to its service and stored only if the service accepts it. The services are loopback
 * fakes whose addresses go into the settings file first, and the config loaded from that file
 * leads the requests to them. Each test then looks at three places: the outcome text, the requests
 * the fake recorded, and what the credential store and the settings file hold. A refused or failed
 * key must leave both stores as they were.
 */
#include <gtest/gtest.h>

#include "app/key_tests.h"
#include "kit/fake_google.h"
#include "kit/fake_naver.h"
#include "kit/fake_nts.h"
#include "platform/credential_store.h"
#include "store/config.h"
#include "store/settings_store.h"
#include "store/test_env.h"

namespace telvane::app {
namespace {

class KeyTestsTest : public telvane::testing::HomeFixture {
 protected:
  // The addresses must be in the file before it is loaded, since the tested functions find the
  // services through the returned config. Tests call this before trying a key.
  store::Config config_for_fakes() {
    write_env("# 설정\nNAVER_BASE_URL=" + naver.base_url() + "\nSERPER_BASE_URL=" + google.base_url() +
              "\nNTS_BASE_URL=" + nts.base_url() + "\n");
    return store::load_config(env_file());
  }
  std::map<std::string, std::string> file_values() const { return store::read_env_file(env_file()); }
  // A key that is not in the store reads as an empty string, so comparing with "" below means that
  // nothing was stored.
  std::string secret(const std::string& key) const { return store->get("Telvane", key).value_or(""); }

  kit::FakeNaver naver;
  kit::FakeGoogle google;
  kit::FakeNts nts;
};

// Blank input is refused before a request goes out, and input made only of spaces or tabs counts
// as blank. For Naver one missing half of the pair is enough.
TEST_F(KeyTestsTest, RefusalsWithoutInputReachNoService) {
  auto config = config_for_fakes();
  struct Case {
    KeyTestOutcome outcome;
    std::string refusal;
  } cases[] = {
      {test_naver_keys(config, "id", "  "), "Client ID와 Client Secret을 모두 입력하세요."},
      {test_naver_keys(config, "", "secret"), "Client ID와 Client Secret을 모두 입력하세요."},
      {test_google_key(config, " \t"), "키를 입력하거나 [건너뛰기]를 누르세요."},
      {test_nts_key(config, ""), "키를 입력하거나 [건너뛰기]를 누르세요."},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.outcome.ok);
    EXPECT_EQ(c.outcome.message, c.refusal);
  }
  EXPECT_TRUE(naver.requests().empty());
  EXPECT_TRUE(google.requests().empty());
  EXPECT_TRUE(nts.requests().empty());
  // An empty refusal means the input may be tried, so callers can ask beforehand without touching
  // the network.
  EXPECT_EQ(naver_refusal("a", "b"), "");
  EXPECT_EQ(google_refusal("k"), "");
}

TEST_F(KeyTestsTest, WorkingNaverKeysAreTrimmedSearchedAndStored) {
  auto config = config_for_fakes();
  naver.require_keys("my-id", "my-secret");
  naver.web_answer("Orvenna", {{"오르벤나", "https://orvenna.example", "설명"}});
  // The fake accepts only the exact pair, so success shows that the spaces and the line break were
  // removed before the request and not merely before storing.
  auto out = test_naver_keys(config, "  my-id ", "my-secret\n");
  EXPECT_TRUE(out.ok) << out.message;
  EXPECT_EQ(out.message, "네이버 검색 연결 정상 (결과 1건)");
  EXPECT_TRUE(out.notes.empty());
  auto reqs = naver.requests(kit::kNaverWebPath);
  // One search for a single result is enough to prove the keys; testing must not spend more of the
  // user's quota.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].param("query"), "Orvenna");
  EXPECT_EQ(reqs[0].param("display"), "1");
  // Secrets go to the credential store; the file only carries the mark, other lines stay.
  EXPECT_EQ(secret("NAVER_CLIENT_ID"), "my-id");
  EXPECT_EQ(secret("NAVER_CLIENT_SECRET"), "my-secret");
  auto values = file_values();
  EXPECT_EQ(values["NAVER_CLIENT_ID"], "@keyring");
  EXPECT_EQ(values["NAVER_BASE_URL"], naver.base_url());
  // Loading follows the mark in the file back to the credential store, so the next start gets the
  // real secret and not the mark.
  EXPECT_EQ(store::load_config(env_file()).naver_client_secret, "my-secret");
}

TEST_F(KeyTestsTest, RejectedKeysFailAndStoreNothing) {
  auto config = config_for_fakes();
  naver.require_keys("right-id", "right-secret");
  google.require_key("right-key");
  nts.require_key("right-key");
  // Kept to show that a failed test leaves the settings file exactly as it was.
  auto before = read_env();

  auto n = test_naver_keys(config, "wrong-id", "wrong-secret");
  EXPECT_FALSE(n.ok);
  EXPECT_EQ(n.message.rfind("네이버 연결 실패: ", 0), 0u) << n.message;
  EXPECT_NE(n.message.find("401"), std::string::npos) << n.message;

  // The Google client switches itself off on a refused key; its reason is the failure.
  auto g = test_google_key(config, "wrong-key");
  EXPECT_FALSE(g.ok);
  EXPECT_EQ(g.message, "인증 실패 - .env의 SERPER_API_KEY를 확인하세요");
  // A single request means the refused key was not tried again.
  EXPECT_EQ(google.requests(kit::kGoogleSearchPath).size(), 1u);

  auto s = test_nts_key(config, "wrong-key");
  EXPECT_FALSE(s.ok);
  EXPECT_FALSE(s.message.empty());
  EXPECT_EQ(s.message.find("wrong-key"), std::string::npos) << "the key is never shown";

  EXPECT_EQ(read_env(), before);
  for (const char* key : {"NAVER_CLIENT_ID", "NAVER_CLIENT_SECRET", "SERPER_API_KEY", "NTS_SERVICE_KEY"})
    EXPECT_EQ(secret(key), "") << key;
}

TEST_F(KeyTestsTest, GoogleOutOfCreditsIsItsReason) {
  auto config = config_for_fakes();
  // Missing credit arrives as status 400 with a message in the body and must give another reason
  // than a refused key, because the user has to do something else about it.
  google.search_sequence({kit::Reply::json(R"({"message":"Not enough credits"})", 400)});
  auto g = test_google_key(config, "some-key");
  EXPECT_FALSE(g.ok);
  EXPECT_EQ(g.message, "크레딧 소진 - serper.dev 계정에서 크레딧을 충전하세요");
  EXPECT_EQ(file_values().count("SERPER_API_KEY"), 0u);
}

TEST_F(KeyTestsTest, WorkingGoogleKeyIsStoredWithTheStoresNote) {
  auto config = config_for_fakes();
  google.require_key("g-key");
  // Two organic results, which is where the count in the success message comes from.
  google.search_answer("Orvenna", R"({"organic":[{"title":"a","link":"https://a.example"},)"
                                  R"({"title":"b","link":"https://b.example"}]})");
  store->set_available(false);  // no credential store: the key stays in the file, with a note
  auto out = test_google_key(config, " g-key ");
  EXPECT_TRUE(out.ok) << out.message;
  EXPECT_EQ(out.message, "구글 검색 연결 정상 (결과 2건, 1크레딧 사용)");
  ASSERT_EQ(out.notes.size(), 1u);
  EXPECT_EQ(file_values()["SERPER_API_KEY"], "g-key");
  // The tick and the message form the first line, and the note about where the key was kept
  // follows on the second.
  EXPECT_EQ(outcome_text(out), "✔ 구글 검색 연결 정상 (결과 2건, 1크레딧 사용)\n" + out.notes[0]);
}

TEST_F(KeyTestsTest, BusinessStatusNeedsAState) {
  auto config = config_for_fakes();
  nts.require_key("nts-key");
  // The first field is the business state, the part that the success message repeats.
  nts.set_status("1248100998", {"계속사업자", "", "부가가치세 일반과세자"});
  auto ok = test_nts_key(config, "nts-key");
  EXPECT_TRUE(ok.ok) << ok.message;
  EXPECT_EQ(ok.message, "국세청 상태조회 연결 정상 (시험 조회: 계속사업자)");
  ASSERT_EQ(nts.requests().size(), 1u);
  EXPECT_EQ(kit::FakeNts::numbers_of(nts.requests()[0]), std::vector<std::string>{"1248100998"});
  EXPECT_EQ(secret("NTS_SERVICE_KEY"), "nts-key");

  // The first half has stored this key; without removing it the last check would find the old
  // value and fail.
  store->remove("Telvane", "NTS_SERVICE_KEY");
  // The service answers without an error but all fields are empty. An answer that says nothing
  // about the business does not prove the key, so it is not stored.
  nts.set_status("1248100998", {"", "", ""});
  auto empty = test_nts_key(config, "nts-key");
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.message, "응답은 왔지만 상태가 비어 있습니다");
  EXPECT_EQ(secret("NTS_SERVICE_KEY"), "");
}

TEST(OutcomeText, MarksAndNotes) {
  EXPECT_EQ(outcome_text({false, "네이버 연결 실패: 401", {}}), "✖ 네이버 연결 실패: 401");
  // Several notes share one line, separated by " / "; without notes, as in the case above, no line
  // break is added.
  EXPECT_EQ(outcome_text({true, "정상", {"가", "나"}}), "✔ 정상\n가 / 나");
}

}  // namespace
}  // namespace telvane::app
