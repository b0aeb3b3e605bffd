/*
 * Decodes, encodes and classifies UTF-8 text one code point at a time. The text loops advance by
 * the length decode_at returns, which is at least 1 even for a bad byte, so they finish on any
 * input. Width folding and lower-casing decode a code point, map it and encode the result with
 * append_utf8, while the trimming functions return views into the caller's text. Nothing is kept
 * between calls.
 */
#include "util/utf8.h"

#include <utf8proc.h>

namespace telvane::util {

CodePoint decode_at(std::string_view s, std::size_t pos) noexcept {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1, true};
  const CodePoint bad{kReplacementChar, 1, false};
  std::size_t need;
  char32_t cp;
  // The smallest value that needs this many bytes; a result below it is an overlong form.
  char32_t min;
  // C0 and C1 could start only overlong forms, so the range begins at C2. They fall through to the
  // last branch, as does a continuation byte with no lead byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return bad;
  }
  // pos + need is the index of the last byte: with size 3, pos 1 and need 2, index 3 is already
  // outside.
  if (pos + need >= s.size()) return bad;  // truncated at the end
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(s[pos + k]);
    if ((b & 0xC0) != 0x80) return bad;
    // Each continuation byte adds six bits: EA B0 80 goes 0xA, 0x2B0, 0xAC00.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Some bad forms pass the byte checks and show only in the value: E0 80 80 gives 0, below 0x800;
  // ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;
  return {cp, static_cast<std::uint8_t>(need + 1), true};
}

void append_utf8(std::string& out, char32_t cp) {
  // Replaced before the length is chosen, so U+FFFD itself takes the three-byte branch.
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacementChar;
  if (cp > 0x10FFFF) cp = kReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view s) noexcept {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const CodePoint c = decode_at(s, i);
    if (!c.valid) return false;
    i += c.len;
  }
  return true;
}

std::string make_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint c = decode_at(s, i);
    if (c.valid)
      out.append(s.substr(i, c.len));
    else
      append_utf8(out, kReplacementChar);
    // A bad byte has length 1, so a cut-off EA B0 at the end becomes two U+FFFD. Each takes three
    // bytes, so the result can outgrow the reserved size.
    i += c.len;
  }
  return out;
}

bool is_space(char32_t cp) noexcept {
  if (cp < 0x80) return cp <= 0x20 || cp == 0x7F;
  if (cp <= 0xA0) return true;  // C1 controls and the no-break space
  // No separator lies outside U+1680-U+3000; skipping the lookup keeps Hangul text fast.
  if (cp < 0x1680 || cp > 0x3000) return false;
  // Letters and punctuation lie in this range too, so only the category can decide.
  const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

bool is_digit(char32_t cp) noexcept { return digit_value(cp) >= 0; }

int digit_value(char32_t cp) noexcept {
  if (cp >= U'0' && cp <= U'9') return static_cast<int>(cp - U'0');
  if (cp >= 0xFF10 && cp <= 0xFF19) return static_cast<int>(cp - 0xFF10);
  return -1;
}

bool is_hangul_syllable(char32_t cp) noexcept { return cp >= 0xAC00 && cp <= 0xD7A3; }

bool is_word_char(char32_t cp) noexcept {
  if (cp < 0x80) {
    return (cp >= U'0' && cp <= U'9') || (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') ||
           cp == U'_';
  }
  // The category lookup would say the same (Lo); this saves it for Korean text.
  if (is_hangul_syllable(cp)) return true;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    // Combining marks count, so a letter followed by a separate accent does not break the word.
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
      return true;
    default:
      return false;
  }
}

char32_t fold_width(char32_t cp) noexcept {
  // U+FF21 becomes 0x20 + 0x21 = 0x41, the plain A.
  if (cp >= 0xFF01 && cp <= 0xFF5E) return cp - 0xFF01 + 0x21;
  if (cp == 0x3000) return U' ';
  return cp;
}

std::string fold_width(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint c = decode_at(s, i);
    append_utf8(out, fold_width(c.cp));
    i += c.len;
  }
  return out;
}

char32_t to_lower(char32_t cp) noexcept {
  if (cp < 0x80) return (cp >= U'A' && cp <= U'Z') ? cp + 32 : cp;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}

void to_lower_into(std::string_view s, std::string& out) {
  // Cleared before s is read, so s must not be a view into out.
  out.clear();
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back((b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : static_cast<char>(b));
      ++i;
      continue;
    }
    const CodePoint c = decode_at(s, i);
    append_utf8(out, c.valid ? to_lower(c.cp) : kReplacementChar);
    i += c.len;
  }
}

std::string to_lower(std::string_view s) {
  std::string out;
  to_lower_into(s, out);
  return out;
}

std::string_view trim_space(std::string_view s) noexcept {
  std::size_t b = 0;
  while (b < s.size()) {
    const CodePoint c = decode_at(s, b);
    if (!is_space(c.cp)) break;
    b += c.len;
  }
  // Walk forward to find the end of the last non-space code point.
  std::size_t e = b;
  // e moves only past a non-space, so trailing blanks stay outside: \" a b \" gives b = 1, e = 4
  // and the view \"a b\". Blank text leaves b at the end and yields an empty view.
  for (std::size_t i = b; i < s.size();) {
    const CodePoint c = decode_at(s, i);
    i += c.len;
    if (!is_space(c.cp)) e = i;
  }
  return s.substr(b, e - b);
}

bool has_space(std::string_view s) noexcept {
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint c = decode_at(s, i);
    if (is_space(c.cp)) return true;
    i += c.len;
  }
  return false;
}

std::string remove_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint c = decode_at(s, i);
    // An invalid byte decodes to U+FFFD, which is no space, so the original byte is copied
    // unchanged.
    if (!is_space(c.cp)) out.append(s.substr(i, c.len));
    i += c.len;
  }
  return out;
}

std::string_view first_chars(std::string_view s, std::size_t n) noexcept {
  std::size_t pos = 0;
  // An invalid byte counts as one character.
  for (std::size_t i = 0; i < n && pos < s.size(); ++i) pos += decode_at(s, pos).len;
  return s.substr(0, pos);
}

char32_t last_code_point(std::string_view s) noexcept {
  if (s.empty()) return 0;
  std::size_t i = s.size() - 1;
  // Step back over at most three continuation bytes.
  for (int k = 0; k < 3 && i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; ++k) --i;
  const CodePoint c = decode_at(s, i);
  // The decoded code point must end exactly at the end of the text. For \"a\" followed by a stray
  // 0x80 the step back lands on \"a\", whose length 1 does not reach size 2, so the tail is
  // reported as invalid.
  if (i + c.len != s.size()) return kReplacementChar;
  return c.cp;
}

}  // namespace telvane::util
