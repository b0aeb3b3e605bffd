#pragma once
// UTF-8 helpers for Korean web text.
//
// What the words mean here, decided once for the whole program:
// - white space: the ASCII white space and every other control character (C0, DEL, C1),
//   plus every Unicode separator (Zs, Zl, Zp): the no-break space U+00A0 that &nbsp; turns
//   into, the ideographic space U+3000 of Korean IME input, the thin and figure spaces.
//   Zero-width characters (U+200B, U+FEFF) are format characters, not spaces.
// - digits: ASCII 0-9 and the full-width digits U+FF10-U+FF19 that Korean IMEs produce.
//   Other scripts' digits are not digits for us.
// - lower case: the Unicode simple lower-case mapping (utf8proc), so Latin, full-width Latin,
//   Greek and Cyrillic letters fold; Hangul has no case and stays as it is.
// Invalid UTF-8 bytes decode one byte at a time as U+FFFD, never as an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace telvane::util {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One decoded code point: its value and how many bytes it took (at least 1).
struct CodePoint {
  char32_t cp = 0;
  std::uint8_t len = 1;
  bool valid = true;  // false when the bytes were not well-formed UTF-8 (cp is U+FFFD)
};

// Decodes the code point starting at byte `pos` (pos < s.size()). Overlong forms,
// surrogates and values above U+10FFFF are invalid and consume one byte.
CodePoint decode_at(std::string_view s, std::size_t pos) noexcept;

// Appends the UTF-8 encoding of cp; surrogates and out-of-range values become U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view s) noexcept;

// The text with every ill-formed byte replaced by U+FFFD.
std::string make_valid_utf8(std::string_view s);

bool is_space(char32_t cp) noexcept;
bool is_digit(char32_t cp) noexcept;            // ASCII or full-width
int digit_value(char32_t cp) noexcept;          // 0-9, or -1 when not a digit
bool is_hangul_syllable(char32_t cp) noexcept;  // U+AC00-U+D7A3
// Letters, digits (any script), marks and the underscore: what a "word" is made of.
bool is_word_char(char32_t cp) noexcept;

// Full-width ASCII variants U+FF01-U+FF5E become their ASCII forms, U+3000 a blank.
char32_t fold_width(char32_t cp) noexcept;
std::string fold_width(std::string_view s);

char32_t to_lower(char32_t cp) noexcept;
std::string to_lower(std::string_view s);
// Lower-cases `s` into `out` (cleared first); reuses out's buffer.
void to_lower_into(std::string_view s, std::string& out);

// The text without leading and trailing white space (as defined above).
std::string_view trim_space(std::string_view s) noexcept;
// True when the text holds any white space.
bool has_space(std::string_view s) noexcept;
// The text with all white space removed.
std::string remove_space(std::string_view s);

// The first n code points of s (all of s when shorter); a view into s.
std::string_view first_chars(std::string_view s, std::size_t n) noexcept;

// The last code point of s, or 0 when s is empty.
char32_t last_code_point(std::string_view s) noexcept;

// Iterates the code points of a text: for (CodePointAt c : CodePoints(text)) ...
struct CodePointAt {
  char32_t cp;
  std::size_t pos;  // byte offset of the code point
  std::size_t len;  // its byte length
};

class CodePoints {
 public:
  explicit CodePoints(std::string_view s) noexcept : s_(s) {}

  class iterator {
   public:
    iterator(std::string_view s, std::size_t pos) noexcept : s_(s), pos_(pos) { load(); }
    CodePointAt operator*() const noexcept { return {cur_.cp, pos_, cur_.len}; }
    iterator& operator++() noexcept {
      pos_ += cur_.len;
      load();
      return *this;
    }
    bool operator==(const iterator& o) const noexcept { return pos_ == o.pos_; }
    bool operator!=(const iterator& o) const noexcept { return pos_ != o.pos_; }

   private:
    void load() noexcept {
      if (pos_ < s_.size()) cur_ = decode_at(s_, pos_);
    }
    std::string_view s_;
    std::size_t pos_;
    CodePoint cur_{};
  };

  iterator begin() const noexcept { return iterator(s_, 0); }
  iterator end() const noexcept { return iterator(s_, s_.size()); }

 private:
  std::string_view s_;
};

}  // namespace telvane::util
