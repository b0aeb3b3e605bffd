#include "platform/credential_store.h"

#ifndef _WIN32
// The Linux store; Windows' Credential Manager has its own test in windows_platform_test.cpp.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace telvane::platform {
namespace {

// The real Secret Service, when the session offers one (scripts/test starts an unlocked keyring).
TEST(SecretServiceStore, RoundTrip) {
  SecretServiceStore s;
  if (!s.available()) GTEST_SKIP() << "no Secret Service in this session";
  const std::string user = "TEST_KEY_" + std::to_string(::getpid());
  ASSERT_TRUE(s.set("Telvane", user, "값-1"));
  EXPECT_EQ(s.get("Telvane", user).value_or(""), "값-1");
  ASSERT_TRUE(s.set("Telvane", user, "값-2"));
  EXPECT_EQ(s.get("Telvane", user).value_or(""), "값-2");
  EXPECT_TRUE(s.remove("Telvane", user));
  EXPECT_FALSE(s.get("Telvane", user));
}

}  // namespace
}  // namespace telvane::platform
#endif
