// Stacks on Windows: the program carries no symbol table, so each frame is the module and the
// offset into it (addr2line on the build machine turns that into a line).
#ifdef _WIN32
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "util/throw_trace.h"

namespace telvane::util {
namespace {

class Refusal : public std::runtime_error, public ThrowSite {
 public:
  using std::runtime_error::runtime_error;
};

[[gnu::noinline]] void throw_here() { throw Refusal("안쪽"); }

TEST(WindowsThrowTrace, FramesNameTheModuleAndTheOffsetIntoIt) {
  try {
    throw_here();
    FAIL();
  } catch (const Refusal& e) {
    const auto frames = throw_stack(e);
    ASSERT_GE(frames.size(), 2u);
    const std::string text = format_stack(frames, "Thrown at");
    EXPECT_EQ(text.rfind("Thrown at (most recent call first):\n  #0 ", 0), 0u) << text;
    EXPECT_NE(text.find("test_util.exe(+0x"), std::string::npos) << text;
  }
  const auto here = caller_stack();
  ASSERT_FALSE(here.empty());
  const std::string caught = format_stack(here, "Caught at");
  EXPECT_NE(caught.find("test_util.exe(+0x"), std::string::npos) << caught;
}

}  // namespace
}  // namespace telvane::util
#endif
