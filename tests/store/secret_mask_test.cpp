#include <gtest/gtest.h>

#include "store/config.h"
#include "store/secret_mask.h"
#include "util/percent.h"

namespace telvane::store {
namespace {

std::string lower_escapes(std::string s) {
  for (std::size_t i = 0; i + 2 < s.size(); ++i)
    if (s[i] == '%') {
      s[i + 1] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 1])));
      s[i + 2] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 2])));
    }
  return s;
}

TEST(MaskSecrets, EverySecretOfTheRecordIsHiddenInEveryForm) {
  for (auto key : SECRET_KEYS) {
    Config c;
    const std::string value = "k/" + std::string(key) + "+=";
    c.*std::get<std::string Config::*>(find_setting(key)->field) = value;
    const std::string encoded = util::percent_encode(value);
    const std::string text =
        "raw " + value + " url ?k=" + encoded + " lower " + lower_escapes(encoded) + " end";
    EXPECT_EQ(mask_secrets(text, c), "raw *** url ?k=*** lower *** end") << key;
  }
}

TEST(MaskSecrets, OtherSettingsAndBlankSecretsLeaveTheTextAlone) {
  Config c;
  c.my_name = "홍길동";
  c.smtp_user = "mailer";
  c.anthropic_api_key = " ";  // a blank secret must not swallow every space
  const std::string text = "홍길동 mailer 02-555-1234";
  EXPECT_EQ(mask_secrets(text, c), text);
  EXPECT_TRUE(secret_values(c).empty());
}

TEST(MaskValues, Cases) {
  struct Case {
    std::vector<std::string> values;
    std::string text, expected;
  };
  const Case cases[] = {
      // A shorter secret inside a longer one does not leave the longer one's tail.
      {{"abc", "abcdef"}, "abcdef and abc", "*** and ***"},
      // A key stored encoded is also hidden where it appears decoded or encoded again.
      {{"abc%2Bdef"}, "a abc%2Bdef b abc+def c abc%252Bdef", "a *** b *** c ***"},
      // Surrounding blanks of a value are not part of it.
      {{"  tok-1 "}, "Bearer tok-1.", "Bearer ***."},
      {{"한글키"}, "q=%ED%95%9C%EA%B8%80%ED%82%A4 and 한글키", "q=*** and ***"},
      {{}, "nothing to hide", "nothing to hide"},
  };
  for (const auto& k : cases) EXPECT_EQ(mask_values(k.text, k.values), k.expected) << k.text;
}

}  // namespace
}  // namespace telvane::store
