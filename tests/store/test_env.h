/*
 * Gives each test built on the fixture a temporary home directory that TELVANE_HOME points at, and
 * installs a MemoryStore that the test can also reach through store. The file helpers work on the
 * .env directly under that home.
 */
#pragma once
// A fresh per-user folder with its own environment and an in-memory credential store.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "platform/credential_store.h"

namespace telvane::testing {

using kit::ScopedEnv;

class HomeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    home = home_dir.path();
    env.unset_settings();
    env.set("TELVANE_HOME", home.string());
    env.unset("TELVANE_WORK_DIR");
    store = std::make_shared<platform::MemoryStore>();
    platform::set_credential_store(store);
  }
  void TearDown() override { platform::set_credential_store(nullptr); }
  std::filesystem::path env_file() const { return home / ".env"; }
  // Replaces the whole file. Binary mode keeps newline bytes as given on Windows, and the
  // temporary stream closes at the end of the statement, so read_env() can follow at once.
  void write_env(const std::string& text) const { std::ofstream(env_file(), std::ios::binary) << text; }
  std::string read_env() const {
    std::ifstream in(env_file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  kit::TempDir home_dir;
  std::filesystem::path home;
  ScopedEnv env;
  std::shared_ptr<platform::MemoryStore> store;
};

}  // namespace telvane::testing
