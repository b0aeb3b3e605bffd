/*
 * Starts Windows programs without a console window and captures what they print, using a thread
 * for each pipe because these pipe calls block. The calling thread waits for the process, ends it
 * on timeout, then joins the threads before it returns the result. Every process start here goes
 * through one mutex, which guards the moments when pipe ends are inheritable. Detached starts skip
 * the pipes and give up their handles at once.
 */
#include "platform/command_runner.h"

#ifdef _WIN32
#include <windows.h>

#include <mutex>
#include <thread>

#include "platform/windows_args.h"
#include "platform/windows_spawn.h"
#include "util/wide.h"

namespace telvane::platform {
namespace {

// Sole owner of a Windows handle. Null and INVALID_HANDLE_VALUE both count as nothing to close,
// and copying is barred because two owners would close the same handle twice.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  // For calls that write a handle through a pointer; the old one is closed first so that it is not
  // lost.
  HANDLE* out() {
    reset();
    return &h_;
  }
  void reset() {
    if (h_ && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// The system allocates the message, hence LocalFree. Trailing line breaks, spaces and full stops
// are cut so the text fits into a longer message; a code without a text, say 12345, gives "Windows
// error 12345".
std::string error_text(DWORD code) {
  wchar_t* raw = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  std::string text = n && raw ? util::narrow(std::wstring_view(raw, n)) : std::string();
  if (raw) ::LocalFree(raw);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text.empty() ? "Windows error " + std::to_string(code) : text;
}

// Children inherit every inheritable handle open at the moment they start. One start at a time,
// with only its own pipe ends made inheritable, keeps a child from holding another child's pipe
// open (its reader would then wait for the end of a pipe that never ends).
std::mutex& start_mutex() {
  static std::mutex m;
  return m;
}

// Ends when ReadFile fails, as it does once the last write end of the pipe is closed.
void read_all(HANDLE h, std::string* into) {
  char buf[16384];
  DWORD n = 0;
  while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) into->append(buf, n);
}

}  // namespace

std::string tool_output_text(const std::string& bytes) {
  return util::code_page_to_utf8(bytes, ::GetOEMCP());
}

namespace win {

HiddenRun run_hidden(const std::vector<std::string>& argv, const std::string& input, double timeout_seconds) {
  HiddenRun result;
  if (argv.empty() || argv.front().empty()) {
    result.error = "empty command";
    return result;
  }
  Handle in_read, in_write, out_read, out_write, err_read, err_write;
  if (!::CreatePipe(in_read.out(), in_write.out(), nullptr, 0) ||
      !::CreatePipe(out_read.out(), out_write.out(), nullptr, 0) ||
      !::CreatePipe(err_read.out(), err_write.out(), nullptr, 0)) {
    result.error = error_text(::GetLastError());
    return result;
  }
  // A writable string, because CreateProcessW may modify the command line buffer it is given.
  std::wstring line = util::widen(windows_command_line(argv));
  PROCESS_INFORMATION pi{};
  {
    // Held until our copies of the child's ends are closed, so no other start can happen while
    // they are inheritable.
    std::lock_guard lock(start_mutex());
    // Only the child's three ends are marked. If it also inherited in_write, it would hold its own
    // input open and never see the end of it.
    for (HANDLE h : {in_read.get(), out_write.get(), err_write.get()})
      ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_read.get();
    si.hStdOutput = out_write.get();
    si.hStdError = err_write.get();
    const BOOL ok =
        ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                         CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si, &pi);
    // Saved at once, because closing the handles below may overwrite the last error.
    const DWORD code = ::GetLastError();
    // The child holds its own copies now; ours would keep the pipes from ever ending.
    in_read.reset();
    out_write.reset();
    err_write.reset();
    if (!ok) {
      result.error = error_text(code);
      return result;
    }
  }
  result.started = true;
  Handle process(pi.hProcess), thread(pi.hThread);

  // Feed standard input and drain both outputs together, so a chatty child never blocks.
  std::thread feeder([&] {
    std::size_t written = 0;
    while (written < input.size()) {
      DWORD n = 0;
      // Pieces of at most 65536 bytes, which also keeps the size within a DWORD for any input
      // length.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(input.size() - written, 1 << 16));
      // Fails when the child has closed its input or ended; the rest of the input is then dropped
      // and the output is still collected.
      if (!::WriteFile(in_write.get(), input.data() + written, chunk, &n, nullptr)) break;
      written += n;
    }
    // Closing the write end is how the child learns that its input is complete, even when the
    // input is empty.
    in_write.reset();
  });
  // Each reader fills a string of its own, so no lock is needed; the strings may be used only
  // after the joins.
  std::thread out_reader(read_all, out_read.get(), &result.out);
  std::thread err_reader(read_all, err_read.get(), &result.err);

  // Seconds become milliseconds, so 1.5 gives 1500; zero or less waits without a limit.
  const DWORD wait_ms = timeout_seconds > 0 ? static_cast<DWORD>(timeout_seconds * 1000) : INFINITE;
  // TerminateProcess returns before the process is gone, so a second wait follows it.
  if (::WaitForSingleObject(process.get(), wait_ms) == WAIT_TIMEOUT) {
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), INFINITE);
    result.timed_out = true;
  }
  // The threads use this function's handles and strings, so they must be joined before it returns.
  feeder.join();
  out_reader.join();
  err_reader.join();
  DWORD code = 0;
  if (!result.timed_out && ::GetExitCodeProcess(process.get(), &code))
    result.exit_code = static_cast<int>(code);
  if (result.timed_out) result.exit_code = -1;
  return result;
}

}  // namespace win

CommandResult SystemRunner::run(const CommandRequest& request) {
  auto r = win::run_hidden(request.argv, request.input, request.timeout_seconds);
  CommandResult result;
  result.started = r.started;
  result.exit_code = r.exit_code;
  result.timed_out = r.timed_out;
  result.out = std::move(r.out);
  result.err = std::move(r.err);
  result.error = std::move(r.error);
  return result;
}

bool SystemRunner::start_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return false;
  std::wstring line = util::widen(windows_command_line(argv));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::lock_guard lock(start_mutex());
  // With inheritance off, the child cannot hold on to a pipe of a run in progress. Closing its
  // handles afterwards does not end it; it only gives up our means of watching it.
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        nullptr, &si, &pi))
    return false;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

}  // namespace telvane::platform
#endif
