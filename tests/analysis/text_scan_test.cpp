/*
 * Checks the low-level text scanners on literal strings: phone groups, business numbers, cutting
 * by characters and noise domains.
 */
#include <gtest/gtest.h>

#include "analysis/candidates.h"
#include "analysis/text_scan.h"
#include "store/config.h"

namespace telvane::analysis {
namespace {

TEST(GroupAppearances, SeparatorsAndBoundaries) {
  struct Case {
    const char* text;
    bool bounded;
    std::size_t count;
  };
  const Case cases[] = {
      {"02-555-1234", true, 1},
      {"(02) 555.1234", true, 1},
      {"02 - 555 - 1234", true, 1},
      {"02 -  555-1234", true, 0},  // four separators between two groups
      {"302-555-1234", true, 0},
      {"302-555-1234", false, 1},  // the office-number scan does not mind touching digits
      {"02-555-12345", true, 0},
      {"02-555-1234 / 02-555-1234", true, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(group_appearances(c.text, "02-555-1234", c.bounded).size(), c.count) << c.text;
}

TEST(FindBiznos, ThreeTwoFiveDigitsHyphensOptional) {
  // Hits come back as bare digits and duplicates are kept, so three spellings of one number give
  // three entries.
  EXPECT_EQ(find_biznos("사업자 123-81-67890, 1238167890 / 123-8167890"),
            (std::vector<std::string>{"1238167890", "1238167890", "1238167890"}));
  EXPECT_TRUE(find_biznos("0123-81-67890").empty());
  EXPECT_TRUE(find_biznos("123-81-678901").empty());
  EXPECT_TRUE(find_biznos("123--81-67890").empty());
}

TEST(CharWindows, CountCodePoints) {
  std::string s = "가나다abc";
  // The string has 12 bytes but six characters, since a Hangul syllable takes three bytes in
  // UTF-8.
  EXPECT_EQ(char_count(s), 6u);
  EXPECT_EQ(first_chars(s, 2), "가나");
  EXPECT_EQ(last_chars(s, 4), "다abc");
  // Going back further than the text reaches stops at offset 0.
  EXPECT_EQ(chars_back(s, s.size(), 100), 0u);
  // Full-width digits are turned into ASCII ones.
  EXPECT_EQ(digits_of("tel: ０２-555"), "02555");
}

TEST(IsNoise, FromSettings) {
  store::Config cfg;
  cfg.noise_domains = {"coupang.com"};
  EXPECT_TRUE(is_noise(cfg.noise_domains, "https://www.coupang.com/vp/1"));
  EXPECT_FALSE(is_noise(cfg.noise_domains, "https://haimi.example/"));
}

}  // namespace
}  // namespace telvane::analysis
