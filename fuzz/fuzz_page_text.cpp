// A page response: first line the Content-Type header value, the rest the body. Decoding always
// gives well-formed UTF-8, and the extracted text, lines, title and links stay well-formed.
#include <cstdint>

#include "fuzz_common.h"
#include "sources/charset.h"
#include "sources/html_text.h"
#include "util/utf8.h"

using namespace telvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [content_type, body] = fuzzing::first_line({reinterpret_cast<const char*>(data), size});
  const sources::DecodedText decoded = sources::decode_body(body, content_type);
  fuzzing::check(util::is_valid_utf8(decoded.text));
  fuzzing::check(!decoded.charset.empty() || body.empty());
  (void)sources::meta_charset(body);
  (void)sources::canonical_charset(sources::header_charset(content_type));

  const sources::HtmlText page = sources::extract_html(decoded.text);
  fuzzing::check(util::is_valid_utf8(page.title));
  fuzzing::check(util::is_valid_utf8(page.meta_description));
  for (const auto& [target, text] : page.links) fuzzing::check(util::is_valid_utf8(text));
  for (const auto& line : sources::lines_from_pieces(page.pieces)) {
    fuzzing::check(util::is_valid_utf8(line));
    fuzzing::check(line.find('\n') == std::string::npos);
  }
  fuzzing::check(sources::detail::parse_prefix_length(decoded.text) <= decoded.text.size());
  return 0;
}
