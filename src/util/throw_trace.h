#pragma once
// The call stack of the most recent throw on each thread, kept as bare return addresses so that
// noting it is cheap; names are looked up only when a stack is printed.
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace telvane::util {

// Return addresses captured when the last exception on this thread was thrown, innermost first
// (empty if none).
std::vector<void*> last_throw_stack();

// The stack of `e`'s throw when `e` is the exception last thrown on this thread; empty when it
// came from elsewhere (another thread, a rethrown std::exception_ptr) and its stack is unknown.
std::vector<void*> throw_stack(const std::exception& e);
// The same for the exception being handled (inside a catch block); exceptions of other than
// std::exception types are checked by their type only.
std::vector<void*> current_throw_stack();

// "{title} (most recent call first):\n" and one line "  #{i} {frame}\n" per address, function
// names demangled where the program exports them.
std::string format_stack(std::span<void* const> frames, std::string_view title);

// A C++ type or symbol name demangled; the name itself when it is not a mangled one.
std::string demangle(const char* name);

}  // namespace telvane::util
