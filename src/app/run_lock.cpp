#include "app/run_lock.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#ifdef _WIN32
#include <windows.h>

#include <functional>

#include "util/wide.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <fmt/format.h>

#include "platform/process.h"
#include "util/errors.h"

namespace telvane::app {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

#ifdef _WIN32
// Holds a named mutex for the lock's folder, so that checking and taking the lock is one step
// for every process of this user: two commands starting together never both see a free lock.
class FolderGuard {
 public:
  explicit FolderGuard(const std::filesystem::path& dir) {
    std::error_code ec;
    auto where = std::filesystem::weakly_canonical(dir, ec);
    if (ec) where = dir;
    std::wstring key = where.wstring();
    for (auto& c : key) c = static_cast<wchar_t>(::towlower(c));
    const std::wstring name = L"Local\\Telvane.run_lock." + std::to_wstring(std::hash<std::wstring>{}(key));
    mutex_ = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex_) {
      const DWORD r = ::WaitForSingleObject(mutex_, INFINITE);
      owned_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    }
  }
  ~FolderGuard() {
    if (owned_) ::ReleaseMutex(mutex_);
    if (mutex_) ::CloseHandle(mutex_);
  }
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;

 private:
  HANDLE mutex_ = nullptr;
  bool owned_ = false;
};

bool create_exclusive(const std::filesystem::path& path, const std::string& text) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return false;
    throw std::runtime_error(fmt::format("cannot create run lock {}: Windows error {}", path.string(), code));
  }
  DWORD written = 0;
  const bool ok = ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
  ::CloseHandle(h);
  if (!ok) {
    ::DeleteFileW(path.c_str());
    throw std::runtime_error("cannot write run lock " + path.string());
  }
  return true;
}

// Ctrl+C, Ctrl+Break or a closed console window still removes the lock. The handler runs on its
// own thread; the path is kept in a fixed buffer so it needs nothing but DeleteFileW.
wchar_t g_lock_path[4096];

constexpr char kStoppedLine[] = "\n작업을 중간에 멈췄습니다. 다음 실행 때 멈춘 곳부터 이어서 합니다.\n";

BOOL WINAPI on_console_event(DWORD) {
  if (g_lock_path[0]) ::DeleteFileW(g_lock_path);
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), kStoppedLine, sizeof kStoppedLine - 1, &written, nullptr);
  return FALSE;  // the default handler ends the process
}

void install_signal_cleanup(const std::filesystem::path& path) {
  const std::wstring& s = path.native();
  if (s.size() >= std::size(g_lock_path)) return;
  std::copy(s.begin(), s.end(), g_lock_path);
  g_lock_path[s.size()] = L'\0';
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

void remove_signal_cleanup() {
  if (!g_lock_path[0]) return;
  ::SetConsoleCtrlHandler(on_console_event, FALSE);
  g_lock_path[0] = L'\0';
}
#else
// Holds an exclusive flock on the lock's folder, so that checking and taking the lock is one
// step for every process: two commands starting together never both see a free lock.
class FolderGuard {
 public:
  explicit FolderGuard(const std::filesystem::path& dir) {
    fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderGuard() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the flock
  }
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;

 private:
  int fd_ = -1;
};

bool create_exclusive(const std::filesystem::path& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw std::runtime_error(
        fmt::format("cannot create run lock {}: {}", path.string(), std::strerror(errno)));
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(path.c_str());
      throw std::runtime_error("cannot write run lock " + path.string());
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return true;
}

// An interrupted or terminated command still removes its lock: the path is kept in a fixed
// buffer so the signal handler only needs unlink().
char g_lock_path[4096];
struct sigaction g_old_int, g_old_term;

// Written with write(2) alone: nothing else is safe inside a signal handler.
constexpr char kStoppedLine[] = "\n작업을 중간에 멈췄습니다. 다음 실행 때 멈춘 곳부터 이어서 합니다.\n";

void on_signal(int sig) {
  if (g_lock_path[0]) ::unlink(g_lock_path);
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kStoppedLine, sizeof kStoppedLine - 1);
  ::sigaction(SIGINT, &g_old_int, nullptr);
  ::sigaction(SIGTERM, &g_old_term, nullptr);
  ::raise(sig);
}

void install_signal_cleanup(const std::filesystem::path& path) {
  const std::string& s = path.native();
  if (s.size() >= sizeof(g_lock_path)) return;
  std::memcpy(g_lock_path, s.c_str(), s.size() + 1);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, &g_old_int);
  ::sigaction(SIGTERM, &sa, &g_old_term);
}

void remove_signal_cleanup() {
  if (!g_lock_path[0]) return;
  ::sigaction(SIGINT, &g_old_int, nullptr);
  ::sigaction(SIGTERM, &g_old_term, nullptr);
  g_lock_path[0] = '\0';
}
#endif

}  // namespace

long parse_lock_pid(const std::string& text) {
  std::string_view v = text;
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!v.empty() && space(v.front())) v.remove_prefix(1);
  while (!v.empty() && space(v.back())) v.remove_suffix(1);
  if (v.empty()) return 0;
  size_t i = (v.front() == '+' || v.front() == '-') ? 1 : 0;
  if (i == v.size()) return 0;
  long long n = 0;
  for (; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') return 0;
    n = n * 10 + (v[i] - '0');
    if (n > 1'000'000'000'000LL) return 0;  // no process has such an id
  }
  return v.front() == '-' ? static_cast<long>(-n) : static_cast<long>(n);
}

RunLock::RunLock(std::filesystem::path path) : path_(std::move(path)) {
  std::filesystem::create_directories(path_.parent_path());
  const long self = platform::current_pid();
  const std::string self_text = std::to_string(self);
  FolderGuard guard(path_.parent_path());
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (create_exclusive(path_, self_text)) {
      // Re-check: the file must hold our id, else someone replaced it under us.
      if (parse_lock_pid(read_text(path_)) == self) {
        install_signal_cleanup(path_);
        return;
      }
      continue;
    }
    std::error_code ec;
    const long holder = parse_lock_pid(read_text(path_));
    if (holder != 0 && holder != self && platform::pid_alive(holder))
      throw util::OrderlyStop(fmt::format("이미 실행 중입니다 (PID {}). 중복 실행을 막았습니다.", holder));
    // Left behind by a dead process (or holding no id): take it over.
    std::filesystem::remove(path_, ec);
  }
  throw std::runtime_error("cannot take run lock " + path_.string());
}

RunLock::~RunLock() {
  remove_signal_cleanup();
  std::error_code ec;
  std::filesystem::remove(path_, ec);  // already gone is fine
}

}  // namespace telvane::app
