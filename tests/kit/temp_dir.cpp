#include "kit/temp_dir.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <vector>
#ifdef _WIN32
#include <chrono>
#include <thread>
#endif

#include "platform/process.h"

namespace telvane::kit {

namespace {

#ifdef _WIN32
// MinGW's remove_all spins for ever when a file cannot be deleted yet (under Wine a child's output
// file stays busy for a moment after the child has ended): remove bottom-up by hand, for a
// bounded while.
void remove_tree(const std::filesystem::path& root) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::error_code ec;
    if (!std::filesystem::exists(root, ec) && !ec) return;
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
      entries.push_back(it->path());
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) std::filesystem::remove(*e, ec);
    std::filesystem::remove(root, ec);
    if (!std::filesystem::exists(root, ec) && !ec) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
#else
void remove_tree(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
#endif

}  // namespace

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("telvane-test-" + std::to_string(platform::current_pid()) + "-" + std::to_string(counter++));
#ifdef _WIN32
  remove_tree(path_);
#else
  std::filesystem::remove_all(path_);
#endif
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() { remove_tree(path_); }

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace telvane::kit
