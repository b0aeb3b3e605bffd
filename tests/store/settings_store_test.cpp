/*
 * Drives settings from save to load: set_env_values() edits the .env text, save_settings() trims
 * values and moves secrets to the credential store, and load_config() puts both back together. In
 * the file a stored secret is represented by the mark @keyring. The save tests use the fixture's
 * store, which can be made unavailable or made to refuse writes; the last test uses the session's
 * own store and skips itself when there is none.
 */
#include <gtest/gtest.h>

#include "platform/credential_store.h"
#include "store/config.h"
#include "store/settings_store.h"
#include "test_env.h"

namespace telvane::store {
namespace {

using telvane::testing::HomeFixture;

class SetEnvValuesTest : public HomeFixture {};

TEST_F(SetEnvValuesTest, RewritesOnlyTheLinesItMust) {
  write_env(
      "\xEF\xBB\xBF# 네이버 설정\r\n"
      "NAVER_RPS=10   # 초당 요청\r\n"
      "  MY_NAME = 홍길동\r\n"
      "lower_key=1\r\n"
      "\r\n"
      "MY_NAME=둘째 줄\r\n"
      "DAILY_LIGHT_LIMIT=1000 # one blank only\r\n"
      "OTHER=keep\r\n\r\n\r\n");
  set_env_values(env_file(), {{"MY_NAME", "김철수"},
                              {"NAVER_RPS", "5"},
                              {"DAILY_LIGHT_LIMIT", "20"},
                              {"NEW_B", "b"},
                              {"lower_key", "2"},
                              {"NEW_A", "a"}});
  // A comment after several blanks survives a new value, one after a single blank goes with the
  // old value, a repeated key keeps its first place and loses the second, and new keys follow in
  // the order given. lower_key=1 is not recognised as a setting line, so lower_key=2 is appended
  // instead of replacing it.
  EXPECT_EQ(read_env(),
            "# 네이버 설정\n"
            "NAVER_RPS=5   # 초당 요청\n"
            "MY_NAME=김철수\n"
            "lower_key=1\n"
            "\n"
            "DAILY_LIGHT_LIMIT=20\n"
            "OTHER=keep\n"
            "\n"
            "\n"
            "NEW_B=b\n"
            "lower_key=2\n"
            "NEW_A=a\n");
}

TEST_F(SetEnvValuesTest, MissingFileAndEmptyFile) {
  set_env_values(env_file(), {{"A", "1"}});
  EXPECT_EQ(read_env(), "A=1\n");
  write_env("");
  set_env_values(env_file(), {});
  // Even with nothing to write, an empty file ends up as one newline.
  EXPECT_EQ(read_env(), "\n");
}

TEST_F(SetEnvValuesTest, RoundTripThroughLoad) {
  write_env("MY_COMPANY=old\nMY_COMPANY=older\n");
  set_env_values(env_file(), {{"MY_COMPANY", "새 회사"}});
  EXPECT_EQ(read_env(), "MY_COMPANY=새 회사\n");
  EXPECT_EQ(load_config().my_company, "새 회사");
}

class SaveSettingsTest : public HomeFixture {};

TEST_F(SaveSettingsTest, SecretGoesToWorkingStore) {
  write_env("NAVER_CLIENT_SECRET=old-in-file  # 비밀\nMY_NAME=x\n");
  auto notes = save_settings(env_file(), {{"NAVER_CLIENT_SECRET", "  new-secret "}, {"MY_NAME", " 이름 "}});
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(read_env(), "NAVER_CLIENT_SECRET=@keyring  # 비밀\nMY_NAME=이름\n");
  EXPECT_EQ(store->get("Telvane", "NAVER_CLIENT_SECRET").value_or(""), "new-secret");
  EXPECT_EQ(load_config().naver_client_secret, "new-secret");
}

TEST_F(SaveSettingsTest, UnusableStoreKeepsSecretInFileWithNote) {
  // Both ways of failing must give the same result: no store at all, and a store that is there but
  // rejects the write. The second round starts from the file the first one left and replaces its
  // lines in place.
  for (bool available : {false, true}) {
    store->set_available(available);
    store->set_refuse_writes(true);  // when available, it still refuses to save
    auto notes = save_settings(env_file(), {{"SERPER_API_KEY", "serper-1"}, {"JUDGE_CLIENT_TOKEN", "tok"}});
    EXPECT_EQ(notes,
              (std::vector<std::string>{
                  "SERPER_API_KEY: 자격 증명 저장소를 쓸 수 없어 설정 파일(.env)에 저장했습니다",
                  "JUDGE_CLIENT_TOKEN: 자격 증명 저장소를 쓸 수 없어 설정 파일(.env)에 저장했습니다"}));
    EXPECT_EQ(read_env(), "SERPER_API_KEY=serper-1\nJUDGE_CLIENT_TOKEN=tok\n");
  }
}

TEST_F(SaveSettingsTest, EmptyOrMarkedSecretWrittenAsIs) {
  // An empty secret creates no store entry. The mark must pass through unchanged, since storing it
  // as the secret would make the key resolve to the text @keyring.
  auto notes = save_settings(env_file(), {{"NTS_SERVICE_KEY", ""}, {"ANTHROPIC_API_KEY", "@keyring"}});
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(read_env(), "NTS_SERVICE_KEY=\nANTHROPIC_API_KEY=@keyring\n");
  EXPECT_FALSE(store->get("Telvane", "NTS_SERVICE_KEY"));
}

TEST(SecretKeys, CoverEveryCredential) {
  for (const char* key : {"NAVER_CLIENT_ID", "NAVER_CLIENT_SECRET", "SERPER_API_KEY", "NTS_SERVICE_KEY",
                          "ANTHROPIC_API_KEY", "TELEGRAM_BOT_TOKEN", "SMTP_PASSWORD", "JUDGE_CLIENT_TOKEN"})
    EXPECT_TRUE(is_secret_key(key)) << key;
  for (const char* key : {"TELEGRAM_CHAT_ID", "SMTP_USER", "NAVER_BASE_URL"})
    EXPECT_FALSE(is_secret_key(key)) << key;
}

TEST(ResolveValue, OnlyTheMarkIsExchanged) {
  auto mem = std::make_shared<platform::MemoryStore>();
  platform::set_credential_store(mem);
  mem->set("Telvane", "K", "v");
  EXPECT_EQ(resolve(" @keyring ", "K"), "v");
  EXPECT_EQ(resolve("@keyring-not", "K"), "@keyring-not");
  EXPECT_EQ(resolve("@keyring", "OTHER"), "");
  EXPECT_TRUE(keyring_available());
  mem->set_available(false);
  EXPECT_FALSE(keyring_available());
  EXPECT_EQ(get_secret("K"), "");
  // The store is process-wide, so mem has to be taken out again or later tests could read from it.
  platform::set_credential_store(nullptr);
}

}  // namespace
}  // namespace telvane::store

namespace telvane::store {
namespace {

class RealStoreTest : public telvane::testing::HomeFixture {};

TEST_F(RealStoreTest, SavedSecretComesBackThroughTheSettings) {
  platform::set_credential_store(nullptr);  // the Secret Service itself
  if (!keyring_available()) GTEST_SKIP() << "no Secret Service in this session";
  // Run inside a desktop session, this must not lose the user's own entry.
  auto& real = platform::credential_store();
  const auto previous = real.get("Telvane", "TELEGRAM_BOT_TOKEN");
  // From here on only EXPECT checks are used: a failing ASSERT would return at once and skip the
  // restore below.
  auto notes = save_settings(env_file(), {{"TELEGRAM_BOT_TOKEN", "123:abc"}});
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(read_env(), "TELEGRAM_BOT_TOKEN=@keyring\n");
  EXPECT_EQ(load_config().telegram_bot_token, "123:abc");
  if (previous)
    real.set("Telvane", "TELEGRAM_BOT_TOKEN", *previous);
  else
    real.remove("Telvane", "TELEGRAM_BOT_TOKEN");
}

}  // namespace
}  // namespace telvane::store
