// The output mask: log lines and printed lines, whole lines even when written piece by piece.
#include "util/output_mask.h"

#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kit/log_capture.h"
#include "util/log.h"

namespace telvane::util {
namespace {

// Replaces "TOPSECRET" wherever it stands.
std::string hide(std::string text) {
  for (auto at = text.find("TOPSECRET"); at != std::string::npos; at = text.find("TOPSECRET"))
    text.replace(at, 9, "***");
  return text;
}

class OutputMaskTest : public ::testing::Test {
 protected:
  OutputMaskTest() { set_output_mask(hide); }
  ~OutputMaskTest() override { set_output_mask({}); }
};

TEST_F(OutputMaskTest, LogLinesAreMasked) {
  kit::LogCapture log;
  log_warning("응답 본문: key={} 끝", "TOPSECRET");
  EXPECT_EQ(log.count("응답 본문: key=*** 끝"), 1) << log.text();
  EXPECT_EQ(log.count("TOPSECRET"), 0);
}

TEST_F(OutputMaskTest, PrintedLinesAreMaskedWholeWhateverThePieces) {
  std::ostringstream screen;
  std::streambuf* before = std::cout.rdbuf(screen.rdbuf());
  {
    const MaskedStandardStreams masked;
    std::cout << "a=TOP"
              << "SEC" << 'R' << "ET\n";  // a secret split over four writes
    std::cout << "b=TOPSECRET TOPSECRET\n";
    std::cout << "tail TOPSEC";
    std::cout << "RET" << std::flush;
    std::cout << " no newline TOPSECRET";
  }  // the guard writes what is left
  std::cout.rdbuf(before);
  EXPECT_EQ(screen.str(), "a=***\nb=*** ***\ntail *** no newline ***");
}

TEST(OutputMask, WithoutAMaskTextsPassUnchanged) {
  set_output_mask({});
  EXPECT_EQ(mask_output("TOPSECRET"), "TOPSECRET");
}

}  // namespace
}  // namespace telvane::util
