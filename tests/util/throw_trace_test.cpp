#include "util/throw_trace.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

namespace telvane::util::trace_test {

// Named throw sites; outside an anonymous namespace so their exported symbols name them.
[[gnu::noinline]] void throw_from_inner() { throw std::out_of_range("안쪽"); }
[[gnu::noinline]] void call_inner() { throw_from_inner(); }
[[gnu::noinline]] void throw_a_number() { throw 7; }

namespace {

std::string printed(const std::vector<void*>& stack) { return format_stack(stack, "Thrown at"); }

TEST(ThrowTrace, TheStackOfACaughtExceptionNamesItsThrowSiteFirst) {
  try {
    call_inner();
    FAIL();
  } catch (const std::logic_error& e) {  // a base class: the same object
    const std::string text = printed(throw_stack(e));
    const auto inner = text.find("telvane::util::trace_test::throw_from_inner()");
    const auto outer = text.find("telvane::util::trace_test::call_inner()");
    ASSERT_NE(inner, std::string::npos) << text;
    ASSERT_NE(outer, std::string::npos) << text;
    EXPECT_LT(inner, outer);
    EXPECT_EQ(text.rfind("Thrown at (most recent call first):\n  #0 ", 0), 0u) << text;
    EXPECT_EQ(text.find("__cxa_throw"), std::string::npos) << text;
    EXPECT_EQ(throw_stack(e), last_throw_stack());
    EXPECT_EQ(current_throw_stack(), last_throw_stack());
  }
}

// Only the exception last thrown on this thread has a known stack; any other gets none rather
// than someone else's.
TEST(ThrowTrace, AnExceptionNotThrownLastHereHasNoStack) {
  const std::runtime_error never_thrown("던지지 않음");
  std::exception_ptr from_other_thread;
  std::thread([&] {
    try {
      call_inner();
    } catch (...) {
      from_other_thread = std::current_exception();
    }
  }).join();
  try {
    throw_a_number();
  } catch (int) {
  }
  ASSERT_FALSE(last_throw_stack().empty());
  EXPECT_TRUE(throw_stack(never_thrown).empty());
  try {
    std::rethrow_exception(from_other_thread);
  } catch (const std::out_of_range& e) {
    EXPECT_TRUE(throw_stack(e).empty());
    EXPECT_TRUE(current_throw_stack().empty());
    const std::out_of_range copy = e;
    EXPECT_TRUE(throw_stack(copy).empty());
  }
  try {
    call_inner();
  } catch (const std::out_of_range& first) {
    try {
      throw_a_number();  // a later throw while the first is handled
    } catch (int) {
    }
    EXPECT_TRUE(throw_stack(first).empty());
  }
}

TEST(ThrowTrace, ExceptionsOfOtherTypesAreKnownByTheirType) {
  try {
    throw_a_number();
  } catch (int) {
    const std::string text = printed(current_throw_stack());
    EXPECT_NE(text.find("telvane::util::trace_test::throw_a_number()"), std::string::npos) << text;
  }
  std::exception_ptr text_error;
  try {
    throw std::string("글");
  } catch (...) {
    text_error = std::current_exception();
  }
  try {
    throw_a_number();
  } catch (int) {
  }
  try {
    std::rethrow_exception(text_error);
  } catch (const std::string&) {
    EXPECT_TRUE(current_throw_stack().empty());  // the last throw here was an int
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
