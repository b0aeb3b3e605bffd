#include <gtest/gtest.h>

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
  EXPECT_EQ(default_work_dir(), installed_layout() ? documents_dir() / "Telvane" : home_dir());
}

TEST(Paths, ExeDirHoldsThisProgram) {
  EXPECT_TRUE(std::filesystem::exists(exe_dir()));
  EXPECT_EQ(app_dir(), exe_dir());
}

TEST(Paths, LocalAppDataFollowsXdg) {
  ScopedEnv env;
  env.set("HOME", "/home/u");
  env.set("XDG_DATA_HOME", "/data/xdg");
  EXPECT_EQ(platform::local_app_data_dir(), std::filesystem::path("/data/xdg"));
  env.set("XDG_DATA_HOME", "");
  EXPECT_EQ(platform::local_app_data_dir(), std::filesystem::path("/home/u/.local/share"));
}

TEST(Paths, DocumentsFromUserDirsFile) {
  ScopedEnv env;
  auto cfg = std::filesystem::temp_directory_path() / ("telvane_xdg_" + std::to_string(::getpid()));
  std::filesystem::create_directories(cfg);
  env.set("HOME", "/home/u");
  env.set("XDG_CONFIG_HOME", cfg.string());
  EXPECT_EQ(documents_dir(), std::filesystem::path("/home/u/Documents"));  // no file yet
  std::ofstream(cfg / "user-dirs.dirs") << "# redirected\nXDG_DOCUMENTS_DIR=\"/mnt/cloud/문서\"\n";
  EXPECT_EQ(documents_dir(), u8path("/mnt/cloud/문서"));
  std::filesystem::remove_all(cfg);
}

TEST(UserDirs, ParseUserDirsFile) {
  const std::filesystem::path home = "/home/u";
  const char* text =
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/\"\n"
      "XDG_DOWNLOAD_DIR=\"relative/path\"\n"
      "XDG_MUSIC_DIR=\"/abs/music\"\n"
      "XDG_PICTURES_DIR=\"$HOME/a b\"\n";
  EXPECT_EQ(platform::parse_user_dirs(text, "DESKTOP", home), std::filesystem::path("/home/u/Desktop"));
  EXPECT_FALSE(platform::parse_user_dirs(text, "DOCUMENTS", home));  // pointing at home switches it off
  EXPECT_FALSE(platform::parse_user_dirs(text, "DOWNLOAD", home));
  EXPECT_EQ(platform::parse_user_dirs(text, "MUSIC", home), std::filesystem::path("/abs/music"));
  EXPECT_EQ(platform::parse_user_dirs(text, "PICTURES", home), std::filesystem::path("/home/u/a b"));
  EXPECT_FALSE(platform::parse_user_dirs(text, "VIDEOS", home));
}

}  // namespace
}  // namespace telvane::store
