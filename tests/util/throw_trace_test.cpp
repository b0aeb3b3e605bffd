#include "util/throw_trace.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

namespace telvane::util::trace_test {

// An exception type made the way the program's own are.
class Refusal : public std::runtime_error, public ThrowSite {
 public:
  using std::runtime_error::runtime_error;
};

// Named throw sites; outside an anonymous namespace so their exported symbols name them.
[[gnu::noinline]] void throw_from_inner() { throw Refusal("안쪽"); }
[[gnu::noinline]] void call_inner() { throw_from_inner(); }
[[gnu::noinline]] void throw_elsewhere() { throw Refusal("다른 곳"); }
[[gnu::noinline]] void throw_foreign() { throw std::out_of_range("남의 것"); }
[[gnu::noinline]] void throw_a_number() { throw 7; }

namespace {

[[maybe_unused]] std::string printed(const std::vector<void*>& stack) {
  return format_stack(stack, "Thrown at");
}

#ifndef _WIN32  // function names come from the dynamic symbol table; Windows: WindowsThrowTrace.*
TEST(ThrowTrace, TheStackOfACaughtExceptionNamesItsThrowSiteFirst) {
  try {
    call_inner();
    FAIL();
  } catch (const std::runtime_error& e) {  // a base class: the same object
    const std::string text = printed(throw_stack(e));
    const auto inner = text.find("telvane::util::trace_test::throw_from_inner()");
    const auto outer = text.find("telvane::util::trace_test::call_inner()");
    ASSERT_NE(inner, std::string::npos) << text;
    ASSERT_NE(outer, std::string::npos) << text;
    EXPECT_LT(inner, outer);
    EXPECT_EQ(text.rfind("Thrown at (most recent call first):\n  #0 ", 0), 0u) << text;
    EXPECT_EQ(text.find("ThrowSite"), std::string::npos) << text;  // not the recorder's own frame
    EXPECT_EQ(throw_stack(e), current_throw_stack());
  }
}
#endif

// An exception keeps the stack it was made with wherever it goes, and never takes another's.
#ifndef _WIN32  // function names come from the dynamic symbol table; Windows: WindowsThrowTrace.*
TEST(ThrowTrace, AnExceptionKeepsItsOwnStack) {
  std::exception_ptr from_other_thread;
  std::thread([&] {
    try {
      call_inner();
    } catch (...) {
      from_other_thread = std::current_exception();
    }
  }).join();
  try {
    throw_elsewhere();  // the last throw on this thread
  } catch (const Refusal&) {
  }
  try {
    std::rethrow_exception(from_other_thread);
  } catch (const Refusal& e) {
    const std::string text = printed(throw_stack(e));
    EXPECT_NE(text.find("telvane::util::trace_test::throw_from_inner()"), std::string::npos) << text;
    EXPECT_EQ(text.find("throw_elsewhere"), std::string::npos) << text;
    EXPECT_EQ(current_throw_stack(), throw_stack(e));
    const Refusal copy = e;
    EXPECT_EQ(throw_stack(copy), throw_stack(e));
  }
  try {
    call_inner();
  } catch (const Refusal& first) {
    const std::vector<void*> before = throw_stack(first);
    try {
      throw_elsewhere();  // a later throw while the first is handled
    } catch (const Refusal&) {
    }
    EXPECT_EQ(throw_stack(first), before);
  }
}
#endif

// Exceptions of other types were made where nothing noted a stack: they have none, rather than
// the stack of some earlier exception of ours.
TEST(ThrowTrace, ExceptionsOfOtherTypesCarryNoStack) {
  try {
    call_inner();
  } catch (const Refusal&) {
  }
  try {
    throw_foreign();
  } catch (const std::out_of_range& e) {
    EXPECT_TRUE(throw_stack(e).empty());
    EXPECT_TRUE(current_throw_stack().empty());
  }
  try {
    throw_a_number();
  } catch (int) {
    EXPECT_TRUE(current_throw_stack().empty());
  }
  EXPECT_TRUE(current_throw_stack().empty());  // nothing being handled
}

TEST(ThrowTrace, FormatNumbersEveryFrame) {
  EXPECT_EQ(format_stack({}, "Caught at"), "Caught at (most recent call first):\n");
  std::vector<void*> frames;
  try {
    call_inner();
  } catch (const std::exception& e) {
    frames = throw_stack(e);
  }
  ASSERT_GE(frames.size(), 3u);
  std::vector<std::string> lines;
  std::string text = format_stack(frames, "Thrown at");
  ASSERT_EQ(text.back(), '\n');
  for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), frames.size() + 1);
  EXPECT_EQ(lines[0], "Thrown at (most recent call first):");
  for (std::size_t i = 1; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind("  #" + std::to_string(i - 1) + " ", 0), 0u) << lines[i];
}

TEST(ThrowTrace, Demangle) {
  EXPECT_EQ(demangle("_ZN7telvane4util8demangleEPKc"), "telvane::util::demangle(char const*)");
  EXPECT_EQ(demangle(typeid(std::runtime_error).name()), "std::runtime_error");
  EXPECT_EQ(demangle("main"), "main");
  EXPECT_EQ(demangle(""), "");
}

}  // namespace
}  // namespace telvane::util::trace_test
