// The Windows side of kit/run_program.h: CreateProcessW with a Unicode environment block, the
// output files as the only inherited handles, no console window.
#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "kit/run_program.h"
#include "kit/temp_dir.h"

namespace telvane::kit {

namespace {

// Converts in two passes, first for the length and then for the text. Empty text returns early
// because the API treats a length of 0 as an error.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

// Environment names are case-insensitive on Windows.
bool same_name(const std::string& a, const std::string& b) {
  // The size check comes first, so std::equal cannot read past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

bool removed(const Program& p, const std::string& name) {
  for (const auto& [k, v] : p.env)
    if (same_name(k, name)) return true;  // replaced
  for (const auto& u : p.unset)
    if (same_name(u, name)) return true;
  // Prefixes ignore case as well: "LC_" also removes "lc_all". The length check keeps names
  // shorter than the prefix from being cut and compared.
  for (const auto& prefix : p.unset_prefixes)
    if (name.size() >= prefix.size() && same_name(name.substr(0, prefix.size()), prefix)) return true;
  return false;
}

// The inherited environment with the program's changes, as a double-NUL-terminated block.
std::wstring environment_block(const Program& p) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // Each entry ends with a NUL and an empty entry ends the block, so a step is the length plus
    // one.
    for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1) {
      const std::string entry = narrow(e);
      const auto eq = entry.find('=', 1);  // "=C:=C:\..." entries begin with '='
      // The wide entry is kept as it was; the UTF-8 copy serves only for testing the name.
      if (eq == std::string::npos || !removed(p, entry.substr(0, eq))) entries.emplace_back(e);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [k, v] : p.env) entries.push_back(widen(k + "=" + v));
  std::wstring out;
  // A=1 and B=2 become A=1 NUL B=2 NUL, and the last NUL below closes the block.
  for (const auto& e : entries) out += e + L'\0';
  out += L'\0';
  return out;
}

// One argument quoted the way the C runtime's command-line parser splits it again.
std::wstring quoted(const std::wstring& arg) {
  // An empty argument needs quotes too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: one backslash and a quote become three
    // backslashes and the quote, while in front of other characters they stay as they are.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // These backslashes end up before the closing quote and would escape it, so they are doubled:
  // one at the end becomes two.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// TRUE in the attributes makes the handle inheritable, which the handle list in start_program()
// requires. The sharing flags let others read, write or delete the file while the child has it
// open. The caller closes the handle.
HANDLE inheritable_file(const std::wstring& name, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + narrow(name));
  return h;
}

// The exit code of a child ended by kill_program.
constexpr UINT kKilledExitCode = 0xDEADu;

// A FILETIME counts steps of 100 ns in two 32-bit halves: 25,000,000 steps are 2.5 seconds.
double seconds(const FILETIME& t) {
  return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
         1e7;
}

}  // namespace

StartedProgram start_program(const Program& p, const std::vector<std::string>& args,
                             const OutputFiles& files) {
  // Windows passes one command line instead of an array, so each part is quoted by itself and
  // joined with spaces.
  std::wstring command = quoted(widen(p.executable));
  for (const auto& a : args) command += L" " + quoted(widen(a));
  std::wstring env = environment_block(p);

  HANDLE in = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = inheritable_file(files.out.wstring(), GENERIC_WRITE, CREATE_ALWAYS);
  // Merged output uses one handle for both streams, so they share a file position and
  // CREATE_ALWAYS empties the file only once.
  HANDLE err = files.err.empty() ? out : inheritable_file(files.err.wstring(), GENERIC_WRITE, CREATE_ALWAYS);
  // Only these handles reach the child, whatever else this process holds open at the moment.
  HANDLE handles[3] = {in, out, err};
  // With merged output the third entry repeats the second, so it is left out of the list.
  const DWORD handle_count = err == out ? 2 : 3;
  SIZE_T size = 0;
  // This call is expected to fail; it only reports how many bytes a list with one attribute takes.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  InitializeProcThreadAttributeList(list, 1, 0, &size);
  // The list keeps a pointer to the handles array, not a copy, so the array must stay alive until
  // the list is deleted.
  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                            handle_count * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  si.lpAttributeList = list;
  PROCESS_INFORMATION pi{};
  const std::wstring cwd = p.cwd.empty() ? std::wstring() : p.cwd.wstring();
  // With no application name given, the program comes from the first part of the command line.
  // CreateProcessW may write into that buffer, so it must not be constant. Inheritance has to be
  // on for the handle list to work.
  const bool started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, env.data(),
                     cwd.empty() ? nullptr : cwd.c_str(), &si.StartupInfo, &pi);
  // Read before the cleanup, whose calls may change the last error.
  const DWORD error = GetLastError();
  DeleteProcThreadAttributeList(list);
  // The child has its own copies by now, so these are closed whether or not the start succeeded.
  CloseHandle(in);
  CloseHandle(out);
  if (err != out) CloseHandle(err);
  if (!started) throw std::runtime_error("cannot start " + p.executable + ": error " + std::to_string(error));
  // The thread handle is not needed, but the process handle stays open for finish_program() to
  // wait on and close.
  CloseHandle(pi.hThread);
  StartedProgram child;
  child.pid = static_cast<pid_t>(pi.dwProcessId);
  child.started = std::chrono::steady_clock::now();
  child.files = files;
  child.timeout_seconds = p.timeout_seconds;
  child.process = pi.hProcess;
  return child;
}

bool kill_program(const StartedProgram& child) {
  // The special exit code is how finish_program() recognizes this kill.
  return TerminateProcess(static_cast<HANDLE>(child.process), kKilledExitCode) != 0;
}

bool program_ended(const StartedProgram& child) {
  // A timeout of 0 makes this a check that returns at once.
  return WaitForSingleObject(static_cast<HANDLE>(child.process), 0) == WAIT_OBJECT_0;
}

long dead_pid() {
  std::wstring command = L"cmd.exe /c exit 0";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &si, &pi))
    throw std::runtime_error("cannot start cmd.exe");
  // Without this wait the returned id could still belong to a running process.
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<long>(pi.dwProcessId);
}

ProgramResult finish_program(const StartedProgram& child) {
  ProgramResult r;
  HANDLE h = static_cast<HANDLE>(child.process);
  // Seconds become milliseconds, so 1.5 waits 1500; zero or less waits without limit.
  const DWORD limit =
      child.timeout_seconds <= 0 ? INFINITE : static_cast<DWORD>(child.timeout_seconds * 1000);
  if (WaitForSingleObject(h, limit) == WAIT_TIMEOUT) {
    r.timed_out = true;
    TerminateProcess(h, 1);
    // TerminateProcess returns before the process is gone; the second wait makes the times and the
    // exit code below final.
    WaitForSingleObject(h, INFINITE);
  }
  r.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - child.started).count();
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(h, &created, &exited, &kernel, &user)) r.cpu_seconds = seconds(kernel) + seconds(user);
  DWORD code = 0;
  GetExitCodeProcess(h, &code);
  // Both kinds of kill give -1: the time limit by its flag, kill_program() by its exit code.
  r.exit_code = r.timed_out || code == kKilledExitCode ? -1 : static_cast<int>(code);
  // From here on child.process is no longer valid, so a child can be finished only once.
  CloseHandle(h);
  r.out = read_file(child.files.out);
  if (!child.files.err.empty()) r.err = read_file(child.files.err);
  return r;
}

}  // namespace telvane::kit
#endif
