// telvane-sim: serves the sample world on loopback and tells a per-user folder how to reach it.
//
//   telvane-sim [--env-out FILE] [--list-out FILE] [--template-out FILE] [--seconds S] [--companies N]
//               [--search-latency S] [--page-latency S] [--judge-latency S]
//
// Prints the settings lines (.env) for the world, writes them to FILE when asked (complete
// files only: scripts may wait for it to appear), and serves until SIGINT/SIGTERM or for S
// seconds.
#include <fmt/core.h>
#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#else
#include <signal.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "world.h"

namespace {

namespace fs = std::filesystem;

struct Args {
  std::optional<fs::path> env_out;
  std::optional<fs::path> list_out;
  std::optional<fs::path> template_out;
  double seconds = 0;
  telvane::sim::WorldOptions world;
};

constexpr const char* kUsage =
    "사용법: telvane-sim [--env-out 파일] [--list-out 파일] [--template-out 파일] [--seconds 초]\n"
    "                    [--companies 개수]\n"
    "                    [--search-latency 초] [--page-latency 초] [--judge-latency 초]\n";

[[noreturn]] void bad(const std::string& message) {
  std::cerr << "telvane-sim: " << message << "\n" << kUsage;
  std::exit(2);
}

double number_arg(const std::string& name, const char* value, double min) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(value, &end);
  if (errno != 0 || end == value || *end != '\0' || !(v >= min))
    bad(fmt::format("{} 값이 올바르지 않습니다: '{}' ({} 이상의 숫자)", name, value, min));
  return v;
}

Args parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "-h" || opt == "--help") {
      std::cout << kUsage;
      std::exit(0);
    }
    if (i + 1 >= argc) bad(fmt::format("알 수 없는 옵션이거나 값이 없습니다: {}", opt));
    const char* value = argv[++i];
    if (opt == "--env-out")
      a.env_out = fs::path(value);
    else if (opt == "--list-out")
      a.list_out = fs::path(value);
    else if (opt == "--template-out")
      a.template_out = fs::path(value);
    else if (opt == "--seconds")
      a.seconds = number_arg(opt, value, 0);
    else if (opt == "--companies")
      a.world.generated = static_cast<int>(number_arg(opt, value, 0));
    else if (opt == "--search-latency")
      a.world.latency.search = number_arg(opt, value, 0);
    else if (opt == "--page-latency")
      a.world.latency.page = number_arg(opt, value, 0);
    else if (opt == "--judge-latency")
      a.world.latency.judge = number_arg(opt, value, 0);
    else
      bad(fmt::format("알 수 없는 옵션입니다: {}", opt));
  }
  return a;
}

// Written under a temporary name and renamed, so a reader never sees half a file.
void write_env(const fs::path& path, const std::vector<std::string>& lines) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    for (const auto& l : lines) out << l << "\n";
    if (!out) throw std::runtime_error("설정 파일을 쓸 수 없습니다: " + path.string());
  }
  fs::rename(tmp, path);
}

}  // namespace

#ifdef _WIN32
// Windows has no stop signals: Ctrl+C, Ctrl+Break and closing the console end the wait instead.
std::mutex g_stop_mutex;
std::condition_variable g_stop_cv;
bool g_stopped = false;

BOOL WINAPI on_console_event(DWORD) {
  {
    std::lock_guard lock(g_stop_mutex);
    g_stopped = true;
  }
  g_stop_cv.notify_all();
  return TRUE;
}
#endif

int main(int argc, char** argv) {
  Args args = parse(argc, argv);

#ifdef _WIN32
  SetConsoleCtrlHandler(on_console_event, TRUE);
#else
  // Block the stop signals before any server thread starts, then wait for them here.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
#endif

  try {
    telvane::sim::World world(args.world);
    if (args.list_out) world.write_company_list(*args.list_out);
    if (args.template_out) telvane::sim::write_list_template(*args.template_out);
    const auto lines = world.env_lines();
    for (const auto& l : lines) std::cout << l << "\n";
    std::cout.flush();
    if (args.env_out) write_env(*args.env_out, lines);

#ifdef _WIN32
    std::unique_lock lock(g_stop_mutex);
    if (args.seconds > 0)
      g_stop_cv.wait_for(lock, std::chrono::duration<double>(args.seconds), [] { return g_stopped; });
    else
      g_stop_cv.wait(lock, [] { return g_stopped; });
#else
    if (args.seconds > 0) {
      timespec limit{
          static_cast<time_t>(args.seconds),
          static_cast<long>((args.seconds - static_cast<double>(static_cast<time_t>(args.seconds))) * 1e9)};
      while (sigtimedwait(&stop, nullptr, &limit) < 0 && errno == EINTR) {
      }
    } else {
      int sig = 0;
      sigwait(&stop, &sig);
    }
#endif
    if (args.env_out) {
      std::error_code ec;
      fs::remove(*args.env_out, ec);
    }
  } catch (const std::exception& e) {
    std::cerr << "telvane-sim: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
