/*
 * Checks how the Linux user folders are worked out: the data folder from environment variables
 * alone, and the named folders from the text of a user-dirs file, which is passed in as a string
 * so that no real home folder is read.
 */
#include "platform/user_dirs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kit/scoped_env.h"

namespace telvane::platform {
namespace {

using kit::ScopedEnv;

TEST(UserDirs, LocalAppDataFollowsXdg) {
  ScopedEnv env;
  env.set("HOME", "/home/u");
  env.set("XDG_DATA_HOME", "/data/xdg");
  EXPECT_EQ(local_app_data_dir(), std::filesystem::path("/data/xdg"));
  // An empty variable counts as unset and falls back to .local/share under HOME.
  env.set("XDG_DATA_HOME", "");
  EXPECT_EQ(local_app_data_dir(), std::filesystem::path("/home/u/.local/share"));
}

TEST(UserDirs, ParseUserDirsFile) {
  const std::filesystem::path home = "/home/u";
  const char* text =
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/\"\n"
      "XDG_DOWNLOAD_DIR=\"relative/path\"\n"
      "XDG_MUSIC_DIR=\"/abs/music\"\n"
      "XDG_PICTURES_DIR=\"$HOME/a b\"\n";
  EXPECT_EQ(parse_user_dirs(text, "DESKTOP", home), std::filesystem::path("/home/u/Desktop"));
  EXPECT_FALSE(parse_user_dirs(text, "DOCUMENTS", home));  // pointing at home switches it off
  // Only $HOME/ and absolute paths are accepted; a relative one gives no folder, as does a key
  // that the text lacks.
  EXPECT_FALSE(parse_user_dirs(text, "DOWNLOAD", home));
  EXPECT_EQ(parse_user_dirs(text, "MUSIC", home), std::filesystem::path("/abs/music"));
  EXPECT_EQ(parse_user_dirs(text, "PICTURES", home), std::filesystem::path("/home/u/a b"));
  EXPECT_FALSE(parse_user_dirs(text, "VIDEOS", home));
}

}  // namespace
}  // namespace telvane::platform
