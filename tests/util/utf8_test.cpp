/*
 * Checks the UTF-8 helpers against literal code points and byte strings: classification, case and
 * width folding, decoding, encoding, repair, trimming and iteration. The tests share no state, so
 * their order does not matter. One rule runs through several of them: a byte that starts no
 * well-formed sequence is consumed alone and becomes the replacement character, and reading goes
 * on at the next byte.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace telvane::util {
namespace {

struct SpaceCase {
  char32_t cp;
  bool space;
};

// Control characters such as NUL, 0x1F and 0x7F count as space here, which is wider than the
// Unicode White_Space property. The byte order mark 0xFEFF and the Hangul filler 0x3164 look blank
// but do not count.
TEST(Utf8, WhiteSpaceIsWhatKoreanPagesUseAsSpace) {
  const SpaceCase
      cases[] =
          {
              {U' ', true},    {U'\t', true},   {U'\n', true},   {U'\v', true},
              {U'\f', true},   {U'\r', true},   {0x00, true},    {0x1F, true},
              {0x7F, true},    {0x85, true},    {0xA0, true},  // &nbsp;
              {0x1680, true},  {0x2000, true},  {0x2003, true},  {0x200A, true},
              {0x2028, true},  {0x2029, true},  {0x202F, true},  {0x205F, true},
              {0x3000, true},  // ideographic space of Korean IMEs
              {U'a', false},   {U'가', false},  {U'_', false},   {U'-', false},
              {0x200B, false},  // zero-width space is a format character, it does not split words
              {0xFEFF, false}, {0x3164, false}, {0xFFFD, false},
          };
  for (const auto& c : cases) EXPECT_EQ(is_space(c.cp), c.space) << std::hex << static_cast<unsigned>(c.cp);
}

// The slash and the colon are the ASCII neighbours of 0 and 9, and 0xFF1A follows the full-width
// 9, so a range that is one too wide fails here. Characters that are not digits give -1, since 0
// is a real value.
TEST(Utf8, DigitsAreAsciiAndFullWidthOnly) {
  EXPECT_EQ(digit_value(U'0'), 0);
  EXPECT_EQ(digit_value(U'9'), 9);
  EXPECT_EQ(digit_value(0xFF10), 0);
  EXPECT_EQ(digit_value(0xFF19), 9);
  EXPECT_EQ(digit_value(0x0660), -1);  // Arabic-Indic zero
  EXPECT_EQ(digit_value(U'①'), -1);
  EXPECT_EQ(digit_value(U'a'), -1);
  EXPECT_EQ(digit_value(U'/'), -1);
  EXPECT_EQ(digit_value(U':'), -1);
  EXPECT_TRUE(is_digit(0xFF15));
  EXPECT_FALSE(is_digit(0xFF1A));
}

TEST(Utf8, LowerCaseFoldsLettersOfEveryScriptAndLeavesHangul) {
  const std::pair<std::string, std::string> cases[] = {
      {"ABC xyz", "abc xyz"},   {"가나다 ABC", "가나다 abc"},
      {"ÀÉÎ", "àéî"},           {"ΣΑΒ", "σαβ"},
      {"ДОМ", "дом"},           {"ＡＢＣ", "ａｂｃ"},  // full-width letters keep their width
      {"(주)KT&G", "(주)kt&g"}, {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(to_lower(in), want) << in;
}

TEST(Utf8, LowerCaseReplacesBrokenBytes) {
  // The literal is split because a hex escape takes every hex digit that follows: written in one
  // piece, the B would become part of the escape.
  EXPECT_EQ(to_lower("A\xff"
                     "B"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(Utf8, WidthFoldingMapsFullWidthAsciiAndIdeographicSpace) {
  EXPECT_EQ(fold_width("ＡＢＣ１２３（주）　끝！"), "ABC123(주) 끝!");
  // The full-width block lies 0xFEE0 above ASCII: 0xFF5E - 0xFEE0 = 0x7E, the tilde, which is the
  // last character mapped this way.
  EXPECT_EQ(fold_width(0xFF5E), U'~');
  EXPECT_EQ(fold_width(0xFF5F), 0xFF5F);  // outside the ASCII mirror block
  EXPECT_EQ(fold_width(U'가'), U'가');
}

TEST(Utf8, HangulSyllablesAndWordCharacters) {
  EXPECT_TRUE(is_hangul_syllable(U'가'));
  EXPECT_TRUE(is_hangul_syllable(U'힣'));
  // A lone consonant letter lies outside the syllable block from U+AC00 to U+D7A3, yet it counts
  // as a word character below.
  EXPECT_FALSE(is_hangul_syllable(U'ㄱ'));
  EXPECT_FALSE(is_hangul_syllable(U'a'));
  for (char32_t c : {U'가', U'a', U'Z', U'_', U'7', U'é', U'ㄱ', U'漢'})
    EXPECT_TRUE(is_word_char(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U' ', U'.', U'·', U'(', U'-', char32_t{0x3000}})
    EXPECT_FALSE(is_word_char(c)) << static_cast<unsigned>(c);
}

struct DecodeCase {
  std::string bytes;
  char32_t cp;
  int len;
  bool valid;
};

TEST(Utf8, DecodingRejectsEveryIllFormedSequenceOneByteAtATime) {
  // Several rejected rows have well-placed continuation bytes and fail only on their value: ED A0
  // 80 would give 0xD800 and F4 90 80 80 would give 0x110000. The length stays 1 even for the
  // truncated E2 82, and in the last row the parenthesis after C3 is left to be decoded by itself.
  const DecodeCase cases[] = {
      {"A", U'A', 1, true},
      {"\xC3\xA9", 0xE9, 2, true},
      {"\xEA\xB0\x80", 0xAC00, 3, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xC0\x80", kReplacementChar, 1, false},          // overlong NUL
      {"\xE0\x80\x80", kReplacementChar, 1, false},      // overlong
      {"\xED\xA0\x80", kReplacementChar, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", kReplacementChar, 1, false},  // above U+10FFFF
      {"\xE2\x82", kReplacementChar, 1, false},          // truncated
      {"\x80", kReplacementChar, 1, false},              // lone continuation
      {"\xFF", kReplacementChar, 1, false},
      {"\xC3(", kReplacementChar, 1, false},
  };
  for (const auto& c : cases) {
    const CodePoint d = decode_at(c.bytes, 0);
    EXPECT_EQ(d.cp, c.cp) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.len, c.len) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.valid, c.valid) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, EncodingRoundTripsAndRefusesSurrogates) {
  // The values sit on the edges of the encoded lengths: 0x7FF is the last of two bytes, 0x800 and
  // 0xFFFF the first and last of three, 0x10000 and 0x10FFFF the first and last of four.
  for (char32_t cp : {char32_t{0x24}, char32_t{0x7FF}, char32_t{0x800}, char32_t{0xFFFF}, char32_t{0x10000},
                      char32_t{0x10FFFF}}) {
    std::string s;
    append_utf8(s, cp);
    const CodePoint d = decode_at(s, 0);
    EXPECT_TRUE(d.valid);
    EXPECT_EQ(d.cp, cp);
    EXPECT_EQ(d.len, s.size());
  }
  std::string s;
  append_utf8(s, 0xD800);
  append_utf8(s, 0x110000);
  // Both refused values add a replacement character to the same string, so a bad code point leaves
  // a visible mark instead of vanishing.
  EXPECT_EQ(s, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, ValidityAndRepair) {
  EXPECT_TRUE(is_valid_utf8("가나 abc"));
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_FALSE(is_valid_utf8("a\xff"));
  EXPECT_FALSE(is_valid_utf8("\xEA\xB0"));
  // Repair works byte by byte: FF gives one replacement character, but the cut-off E2 82 gives
  // two.
  EXPECT_EQ(make_valid_utf8("a\xff"
                            "b\xE2\x82"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_TRUE(is_valid_utf8(make_valid_utf8("\xC0\x80\xED\xA0\x80\xF8")));
}

TEST(Utf8, SpaceHelpers) {
  // E3 80 80 is the ideographic space and C2 A0 the no-break space. Only the ends are trimmed, so
  // the space between the syllables stays.
  EXPECT_EQ(trim_space("\xE3\x80\x80 가 나\xC2\xA0\t"), "가 나");
  EXPECT_EQ(trim_space(" \t "), "");
  EXPECT_EQ(trim_space("가"), "가");
  EXPECT_EQ(remove_space("김 \xE3\x80\x80철\t수"), "김철수");
  EXPECT_TRUE(has_space("가\xC2\xA0나"));
  EXPECT_FALSE(has_space("가나"));
}

TEST(Utf8, LastCodePointAndIteration) {
  EXPECT_EQ(last_code_point("강남구"), U'구');
  EXPECT_EQ(last_code_point("a"), U'a');
  // An empty text has no last code point and gives 0.
  EXPECT_EQ(last_code_point(""), 0u);
  EXPECT_EQ(last_code_point("가\xEA\xB0"), kReplacementChar);

  std::vector<char32_t> cps;
  std::vector<std::size_t> offsets;
  for (CodePointAt c : CodePoints("a가\xff"
                                  "b")) {
    cps.push_back(c.cp);
    offsets.push_back(c.pos);
  }
  EXPECT_EQ(cps, (std::vector<char32_t>{U'a', U'가', kReplacementChar, U'b'}));
  // Offsets count bytes, not characters: the syllable at 1 takes three bytes, so the broken byte
  // is at 4 and, being consumed alone, puts b at 5.
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 4, 5}));
}

}  // namespace
}  // namespace telvane::util
