#pragma once
// Small helpers shared by the fuzz targets.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzzing {

inline void check(bool ok) {
  if (!ok) std::abort();
}

// The input split at its first newline: (first line, rest).
inline std::pair<std::string_view, std::string_view> first_line(std::string_view text) {
  const auto nl = text.find('\n');
  if (nl == std::string_view::npos) return {text, {}};
  return {text.substr(0, nl), text.substr(nl + 1)};
}

// One scratch file per process for readers that take a path; rewritten for every input.
inline const std::filesystem::path& scratch_file(const char* ext) {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("telvane_fuzz_" + std::to_string(::getpid()) + ext);
  return path;
}

inline const std::filesystem::path& write_scratch(std::string_view bytes, const char* ext) {
  const auto& p = scratch_file(ext);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

}  // namespace fuzzing
