#pragma once
// Small scanners shared by the evidence rules: character windows over UTF-8 text, digit
// extraction, number appearances and business registration numbers. Positions are byte
// offsets; window sizes are counted in characters (code points).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace telvane::analysis {

// Byte offset `n` characters before / after `pos` (clamped to the text).
std::size_t chars_back(std::string_view s, std::size_t pos, std::size_t n) noexcept;
std::size_t chars_forward(std::string_view s, std::size_t pos, std::size_t n) noexcept;
std::size_t char_count(std::string_view s) noexcept;
// The first / last `n` characters of a text.
std::string_view first_chars(std::string_view s, std::size_t n) noexcept;
std::string_view last_chars(std::string_view s, std::size_t n) noexcept;

// The hyphen, the full-width hyphen and the Unicode dashes that stand for it in numbers
// (U+2010-U+2015, U+2212, U+FE63).
constexpr bool is_dash(char32_t cp) noexcept {
  return cp == U'-' || cp == 0xFF0D || (cp >= 0x2010 && cp <= 0x2015) || cp == 0x2212 || cp == 0xFE63;
}

// Every digit of the text in order, as ASCII.
std::string digits_of(std::string_view s);

// True when the code point before / at byte `pos` is a digit.
bool digit_before(std::string_view s, std::size_t pos) noexcept;
bool digit_at(std::string_view s, std::size_t pos) noexcept;

// One place where a number stands in a text: [start, end) in bytes.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Where the groups of a canonical number stand in order, at most 3 separators
// (white space, a dash, '.', ')', '(', or their full-width forms) between two groups. With `bounded`, no
// digit may stand right before or after. A leading 0 may be written "+82", with separators and an optional
// trunk 0 after it ("+82 2-…", "+82 (0)2 …", "+82 (2) …"); the span then starts at '+'.
std::vector<Span> group_appearances(std::string_view text, std::string_view canonical, bool bounded);

// Where the digits of a number stand with up to 3 separators between any two digits; a
// leading 0 may be written "+82" as above. Never preceded or followed by a digit, so a
// number inside a longer digit run (an account or order number) is not there. Fewer than 7 digits:
// nothing.
std::vector<Span> digit_appearances(std::string_view text, std::string_view number);

// True when a canonical number stands in the text as a number of its own: find_phones reads
// it there, or its groups stand there (group_appearances, bounded) without a further digit
// group joined by '-' or '.' before or after. Digits inside a longer run — an account,
// registration or order number — do not count.
bool number_stands_in(std::string_view text, std::string_view canonical);

// Business registration numbers written in the text (3-2-5 digits, hyphens optional, no
// digit touching), as ten digits each, in text order.
std::vector<std::string> find_biznos(std::string_view text);

// True when `needle` occurs in `hay`; an empty needle never occurs.
inline bool contains(std::string_view hay, std::string_view needle) noexcept {
  return !needle.empty() && hay.find(needle) != std::string_view::npos;
}

// Lines of a text split at '\r' and '\n'.
std::vector<std::string_view> split_lines(std::string_view s);

}  // namespace telvane::analysis
