#pragma once
// Where our own exceptions were thrown. Each of our exception types carries a ThrowSite, which
// notes the call stack when the exception is made: bare return addresses, so that noting it is
// cheap; names are looked up only when a stack is printed. Exceptions of other types (the
// standard library's, SQLite's, a thrown number) carry no stack.
#include <array>
#include <cstddef>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telvane::util {

// A second base of our exception types (class XError : public std::runtime_error, public
// util::ThrowSite): constructing one notes the stack of the code that makes it. Copies keep the
// stack of the original.
class ThrowSite {
 public:
  ThrowSite() noexcept;
  // Return addresses, innermost first: [0] lies in the function that made the exception (or in
  // its exception type's constructor, when that was not inlined).
  std::span<void* const> stack() const noexcept { return {frames_.data(), count_}; }

 private:
  static constexpr std::size_t kMaxFrames = 48;
  std::array<void*, kMaxFrames> frames_{};
  std::size_t count_ = 0;
};

// The stack `e` was made with when it is one of ours; empty otherwise.
std::vector<void*> throw_stack(const std::exception& e);
// The same for the exception being handled (inside a catch block, also for exceptions of other
// than std::exception types); empty when there is none or it carries no stack.
std::vector<void*> current_throw_stack();

// Return addresses of the calling code's stack, innermost first: [0] lies in the caller.
std::vector<void*> caller_stack();

// "{title} (most recent call first):\n" and one line "  #{i} {frame}\n" per address, function
// names demangled where the program exports them.
std::string format_stack(std::span<void* const> frames, std::string_view title);

// A C++ type or symbol name demangled; the name itself when it is not a mangled one.
std::string demangle(const char* name);

}  // namespace telvane::util
