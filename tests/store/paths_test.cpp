/*
 * Checks how the folder lookups choose between an environment variable, the installed layout and
 * the program's own folder. Expected values are built with the same library calls and branch on
 * installed_layout(), so the tests hold in either layout.
 */
#include <gtest/gtest.h>

#include "kit/temp_dir.h"
#include "platform/user_dirs.h"
#include "store/paths.h"
#include "test_env.h"

namespace telvane::store {
namespace {

using telvane::testing::ScopedEnv;

TEST(Paths, HomeAndWorkFolderFromEnvironment) {
  ScopedEnv env;
  env.set("TELVANE_HOME", "/srv/t");
  env.set("TELVANE_WORK_DIR", "/srv/work");
  EXPECT_EQ(home_dir(), std::filesystem::path("/srv/t"));
  EXPECT_EQ(default_work_dir(), std::filesystem::path("/srv/work"));

  // Empty values do not count.
  env.set("TELVANE_HOME", "");
  env.set("TELVANE_WORK_DIR", "");
  EXPECT_EQ(home_dir(), installed_layout() ? platform::local_app_data_dir() / "Telvane" : exe_dir());
  // With both variables blank the work folder falls back further: outside an installed layout it
  // is whatever home_dir() gives, here exe_dir().
  EXPECT_EQ(default_work_dir(), installed_layout() ? documents_dir() / "Telvane" : home_dir());
}

TEST(Paths, ExeDirHoldsThisProgram) {
  EXPECT_TRUE(std::filesystem::exists(exe_dir()));
  EXPECT_EQ(app_dir(), installed_layout() ? exe_dir().parent_path() / "share" / "telvane" : exe_dir());
#ifdef _WIN32
  EXPECT_EQ(cli_program(), exe_dir() / "telcon.exe");
#else
  EXPECT_EQ(cli_program(), exe_dir() / "telcon");
#endif
}

#ifndef _WIN32  // XDG user-dirs are Linux's; Windows asks the known-folder lookup
TEST(Paths, DocumentsFromUserDirsFile) {
  ScopedEnv env;
  kit::TempDir tmp;
  const auto cfg = tmp.path();
  env.set("HOME", "/home/u");
  env.set("XDG_CONFIG_HOME", cfg.string());
  EXPECT_EQ(documents_dir(), std::filesystem::path("/home/u/Documents"));  // no file yet
  // The unnamed stream closes at the end of this statement, so the file is complete before
  // documents_dir() looks again.
  std::ofstream(cfg / "user-dirs.dirs") << "# redirected\nXDG_DOCUMENTS_DIR=\"/mnt/cloud/문서\"\n";
  EXPECT_EQ(documents_dir(), u8path("/mnt/cloud/문서"));
}
#endif

}  // namespace
}  // namespace telvane::store
