#pragma once
// Scratch files for tests: a fresh folder per test and whole-file reads.
#include <filesystem>
#include <string>
#include <string_view>

namespace telvane::kit {

// A fresh empty folder below the system temp folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // `name` is UTF-8 (a Korean file name stays whole on Windows too, where a plain char string
  // would be read in the ANSI code page).
  std::filesystem::path operator/(std::string_view name) const {
    return path_ /
           std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
  }

 private:
  std::filesystem::path path_;
};

// The bytes of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace telvane::kit
