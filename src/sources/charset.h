#pragma once
// Turning a page's bytes into UTF-8. The charset is taken, in this order, from a byte-order
// mark, the HTTP Content-Type (unless it names ISO-8859-1, the HTTP default, or nothing), a
// <meta> charset, the bytes being valid UTF-8, and finally the detector (uchardet). Korean
// pages labelled or detected as EUC-KR and its relatives are read as CP949, its superset:
// strict EUC-KR lacks most Hangul syllables, and uchardet reports Korean bytes as UHC, GB18030
// or nothing.
#include <string>
#include <string_view>

namespace telvane::sources {

struct DecodedText {
  std::string text;     // UTF-8, always well-formed
  std::string charset;  // the charset the bytes were read as (iconv name, e.g. "UTF-8", "CP949")
};

// Decodes a response body given its Content-Type header value (may be empty).
DecodedText decode_body(std::string_view body, std::string_view content_type);

// The charset parameter of a Content-Type value, lower-cased and unquoted; empty when none.
std::string header_charset(std::string_view content_type);
// The charset a page declares in a <meta charset> or <meta http-equiv content="...charset=">
// within its first 4 KiB; lower-cased, empty when none.
std::string meta_charset(std::string_view html);
// The iconv name to use for a declared charset: the Korean family becomes "CP949".
std::string canonical_charset(std::string_view name);
// Converts bytes of `charset` to UTF-8; undecodable bytes become U+FFFD. Throws
// std::invalid_argument when iconv does not know the charset.
std::string convert_to_utf8(std::string_view bytes, std::string_view charset);
// The charset guessed from the bytes alone (valid UTF-8, Korean CP949, else uchardet).
std::string detect_charset(std::string_view bytes);

}  // namespace telvane::sources
