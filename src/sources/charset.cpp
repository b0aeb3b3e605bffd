/*
 * Turns bytes of unknown or mislabelled encoding into valid UTF-8, with a bias towards Korean
 * text. decode_body tries the evidence in order: byte-order mark, Content-Type header, HTML meta
 * tag, then detection from the bytes. Labels are mapped to one name per family before iconv sees
 * them, and a charset iconv does not know makes decode_body move on to the next source.
 * Undecodable bytes do not count as failure there; they become replacement characters. The
 * functions share no state.
 */
#include "sources/charset.h"

#include <iconv.h>
#include <uchardet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>
#include <stdexcept>

#include "util/text_util.h"
#include "util/utf8.h"

namespace telvane::sources {

namespace {

using util::lower_ascii;
using util::trim;

// The value after "charset=" in a parameter text, unquoted; empty when absent.
std::string charset_param(std::string_view text) {
  // The search and the result both use the lowercased copy, so charset="EUC-KR" comes back as
  // euc-kr.
  const std::string low = lower_ascii(text);
  const auto at = low.find("charset");
  if (at == std::string::npos) return {};
  std::size_t i = at + 7;
  while (i < low.size() && std::isspace(static_cast<unsigned char>(low[i]))) ++i;
  if (i >= low.size() || low[i] != '=') return {};
  ++i;
  while (i < low.size() && std::isspace(static_cast<unsigned char>(low[i]))) ++i;
  if (i < low.size() && (low[i] == '"' || low[i] == '\'')) ++i;
  std::size_t j = i;
  // The stop set serves headers and tags alike: ';' and ',' end a header parameter, while quotes,
  // '/' and '>' end an attribute, so charset=utf-8/> yields utf-8.
  while (j < low.size() && low[j] != '"' && low[j] != '\'' && low[j] != ';' && low[j] != ',' &&
         !std::isspace(static_cast<unsigned char>(low[j])) && low[j] != '>' && low[j] != '/')
    ++j;
  return std::string(trim(std::string_view(low).substr(i, j - i)));
}

// decode_body treats these labels as if no label had been given and goes on to the next source.
bool is_latin1_default(std::string_view cs) {
  const std::string c = lower_ascii(cs);
  return c == "iso-8859-1" || c == "iso8859-1" || c == "latin1" || c == "latin-1" || c == "l1" ||
         c == "iso_8859-1";
}

// Owns one iconv descriptor. iconv_open reports failure as -1 and not as null, so ok() compares
// with that value and the destructor closes only a descriptor that was opened.
struct Iconv {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  explicit Iconv(const std::string& from) : cd(iconv_open("UTF-8", from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd);
  }
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// Converts with iconv; counts bytes that could not be decoded.
std::string convert(std::string_view bytes, const std::string& charset, std::size_t* bad) {
  Iconv cv(charset);
  // Thrown even for empty input, since the descriptor is opened before any byte is read. Callers
  // rely on this exception type to tell an unknown charset from bad bytes.
  if (!cv.ok()) throw std::invalid_argument("unknown charset: " + charset);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  char buffer[8192];
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::size_t bad_count = 0;
  while (in_left > 0) {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    const std::size_t r = iconv(cv.cd, &in, &in_left, &o, &o_left);
    // What was converted before a stop is kept, whatever the reason for the stop. A full buffer is
    // therefore no error: it is emptied here and the next round carries on from the advanced in
    // pointer.
    out.append(buffer, static_cast<std::size_t>(o - buffer));
    if (r != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ: skip one undecodable byte; EINVAL: the text ends inside a character.
    util::append_utf8(out, util::kReplacementChar);
    ++bad_count;
    if (errno == EINVAL) break;
    ++in;
    --in_left;
    // Puts the descriptor back in its initial shift state, so a stateful encoding does not carry a
    // half-read sequence past the skipped byte.
    iconv(cv.cd, nullptr, nullptr, nullptr, nullptr);
  }
  if (bad) *bad = bad_count;
  return util::make_valid_utf8(out);
}

// True when the bytes read cleanly as CP949 and the non-ASCII text is mostly Hangul.
bool looks_like_cp949_korean(std::string_view bytes) {
  std::size_t bad = 0;
  std::string text;
  try {
    text = convert(bytes, "CP949", &bad);
  } catch (const std::invalid_argument&) {
    return false;
  }
  // One undecodable byte is enough to refuse, and so is a text cut off in the middle of a
  // character, which convert also counts.
  if (bad > 0) return false;
  std::size_t non_ascii = 0;
  std::size_t hangul = 0;
  for (auto c : util::CodePoints(text)) {
    if (c.cp < 0x80) continue;
    ++non_ascii;
    if (util::is_hangul_syllable(c.cp)) ++hangul;
  }
  // Half is enough: 3 Hangul syllables among 6 non-ASCII characters pass, 2 among 5 do not. Pure
  // ASCII gives no evidence and is refused.
  return non_ascii > 0 && hangul * 2 >= non_ascii;
}

bool has_high_bytes(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string uchardet_guess(std::string_view bytes) {
  // The deleter frees the detector on every return path.
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> ud(uchardet_new(),
                                                                                    &uchardet_delete);
  if (!ud) return {};
  if (uchardet_handle_data(ud.get(), bytes.data(), bytes.size()) != 0) return {};
  // The detector settles its answer only once it is told the data has ended, so this must come
  // before the charset is asked for.
  uchardet_data_end(ud.get());
  const char* cs = uchardet_get_charset(ud.get());
  // The name belongs to the detector, which is freed on return, so it is copied. An empty result
  // means no guess, and detect_charset then settles on CP949.
  return cs ? std::string(cs) : std::string();
}

// Gathers the labels that canonical_charset sends to CP949. CP949 extends EUC-KR, so text labelled
// with the narrower name still decodes, including syllables that EUC-KR lacks.
bool is_korean_family(std::string_view name) {
  const std::string c = lower_ascii(name);
  return c == "euc-kr" || c == "euckr" || c == "cseuckr" || c == "ks_c_5601-1987" || c == "ks_c_5601" ||
         c == "ks_c_5601-1989" || c == "ksc5601" || c == "ksc_5601" || c == "ks-c-5601" ||
         c == "iso-ir-149" || c == "korean" || c == "windows-949" || c == "x-windows-949" || c == "cp949" ||
         c == "ms949" || c == "mscp949" || c == "uhc" || c == "x-uhc";
}

}  // namespace

std::string header_charset(std::string_view content_type) {
  const auto semi = content_type.find(';');
  if (semi == std::string_view::npos) return {};
  return charset_param(content_type.substr(semi + 1));
}

std::string meta_charset(std::string_view html) {
  // Only the first 4096 bytes are searched, which bounds the work on a large page; a tag after
  // that point is not seen.
  const std::string head = lower_ascii(html.substr(0, std::min<std::size_t>(html.size(), 4096)));
  std::size_t at = 0;
  while ((at = head.find("<meta", at)) != std::string::npos) {
    const auto end = head.find('>', at);
    const std::string_view tag =
        std::string_view(head).substr(at, end == std::string::npos ? std::string::npos : end - at);
    // Steps past this "<meta" so that the next search moves forward. Tags without a charset are
    // passed over, and the first one that names a charset wins.
    at += 5;
    if (std::string cs = charset_param(tag); !cs.empty()) return cs;
  }
  return {};
}

std::string canonical_charset(std::string_view name) {
  const std::string c = lower_ascii(trim(name));
  if (is_korean_family(c)) return "CP949";
  if (c == "utf8" || c == "utf-8") return "UTF-8";
  return std::string(trim(name));
}

std::string convert_to_utf8(std::string_view bytes, std::string_view charset) {
  return convert(bytes, std::string(charset), nullptr);
}

// The order matters: UTF-8 is tested first because its multi-byte sequences can also read as
// CP949, and the statistical guess comes last. Empty and pure ASCII input is reported as UTF-8.
std::string detect_charset(std::string_view bytes) {
  if (!has_high_bytes(bytes) || util::is_valid_utf8(bytes)) return "UTF-8";
  if (looks_like_cp949_korean(bytes)) return "CP949";
  const std::string guess = uchardet_guess(bytes);
  const std::string low = lower_ascii(guess);
  // Korean bytes come back as UHC / EUC-KR, as a Chinese charset, or as nothing.
  if (guess.empty() || is_korean_family(low) || low == "gb18030" || low == "gb2312" || low == "big5" ||
      low == "euc-tw" || low == "ascii") {
    return "CP949";
  }
  return guess;
}

DecodedText decode_body(std::string_view body, std::string_view content_type) {
  // Gives nothing only when iconv does not know the charset, which lets the steps below fall
  // through to the next source.
  auto decode_as = [&](std::string_view bytes, const std::string& cs) -> std::optional<DecodedText> {
    try {
      return DecodedText{convert(bytes, cs, nullptr), cs};
    } catch (const std::invalid_argument&) {
      return std::nullopt;
    }
  };
  // A byte-order mark outranks every label.
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF")
    return {util::make_valid_utf8(body.substr(3)), "UTF-8"};
  // The mark is cut off before decoding, so it does not appear as a character at the start of the
  // text.
  if (body.size() >= 2 && body.substr(0, 2) == "\xFF\xFE")
    if (auto d = decode_as(body.substr(2), "UTF-16LE")) return *d;
  if (body.size() >= 2 && body.substr(0, 2) == "\xFE\xFF")
    if (auto d = decode_as(body.substr(2), "UTF-16BE")) return *d;

  if (const std::string named = header_charset(content_type); !named.empty() && !is_latin1_default(named)) {
    if (auto d = decode_as(body, canonical_charset(named))) return *d;
  }
  if (const std::string meta = meta_charset(body); !meta.empty() && !is_latin1_default(meta)) {
    const std::string cs = canonical_charset(meta);
    // A page labelled UTF-8 that is not is usually Korean CP949 mislabelled; let detection decide.
    if (cs != "UTF-8" || util::is_valid_utf8(body))
      if (auto d = decode_as(body, cs)) return *d;
  }
  const std::string detected = detect_charset(body);
  if (detected == "UTF-8") return {util::make_valid_utf8(body), "UTF-8"};
  if (auto d = decode_as(body, detected)) return *d;
  // Reached when iconv does not know the detected name. This call is not wrapped, so an iconv
  // without CP949 makes it throw std::invalid_argument to the caller.
  return {convert(body, "CP949", nullptr), "CP949"};
}

}  // namespace telvane::sources
