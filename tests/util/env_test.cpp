// The environment read as UTF-8: a variable set to the empty text is still set (a setting given
// as empty in the environment overrides the settings file).
#include <gtest/gtest.h>

#include "kit/scoped_env.h"
#include "util/env.h"

namespace telvane::util {
namespace {

TEST(EnvValue, SetEmptyAndUnsetAreToldApartAndKoreanComesBackWhole) {
  kit::ScopedEnv env;
  env.set("TELVANE_TEST_ENV_VALUE", "C:\\사용자\\김 대리");
  EXPECT_EQ(env_value("TELVANE_TEST_ENV_VALUE"), std::optional<std::string>("C:\\사용자\\김 대리"));
#ifndef _WIN32
  // Windows cannot hold a variable set to the empty text.
  env.set("TELVANE_TEST_ENV_VALUE", "");
  EXPECT_EQ(env_value("TELVANE_TEST_ENV_VALUE"), std::optional<std::string>(""));
#endif
  env.unset("TELVANE_TEST_ENV_VALUE");
  EXPECT_EQ(env_value("TELVANE_TEST_ENV_VALUE"), std::nullopt);
}

}  // namespace
}  // namespace telvane::util
