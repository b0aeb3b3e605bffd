/*
 * Turns names, persons, addresses and URLs into forms that can be compared as plain strings.
 * Names, persons and addresses first go through clean_text_into, which strips tags, decodes
 * character references and then collapses white space; each function then applies its own
 * reductions to that text. URLs skip this step and are cut into host, path and query instead.
 * Intermediate text lives in per-thread scratch buffers that the next call overwrites, so results
 * are handed back as strings of their own and no view into a buffer may leave its function.
 */
#include "analysis/normalize.h"

#include <algorithm>
#include <cstring>

#include "util/thread_scratch.h"
#include "util/utf8.h"

namespace telvane::analysis {

namespace {

using util::CodePoint;
using util::decode_at;

// ---------------------------------------------------------------- clean_text

// Every '<' followed by one or more characters other than '>' and a closing '>' goes.
void strip_tags(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const std::size_t lt = in.find('<', i);
    if (lt == std::string_view::npos) break;
    const std::size_t gt = in.find('>', lt + 1);
    if (gt == std::string_view::npos) break;  // nothing after this can close a tag either
    if (gt == lt + 1) {                       // "<>" is not a tag
      // Only the '<' is passed over, so the search resumes at the '>', which is then copied as
      // ordinary text: "a<>b" comes out unchanged.
      out.append(in.substr(i, lt + 1 - i));
      i = lt + 1;
      continue;
    }
    out.append(in.substr(i, lt - i));
    i = gt + 1;
  }
  out.append(in.substr(std::min(i, in.size())));
}

// Collapses white space and replaces ill-formed bytes, so the output is valid UTF-8. The common
// characters (ASCII, two-byte forms, three-byte Hangul) are decoded here rather than one call
// per character; only four-byte and ill-formed sequences go through util::decode_at.
void collapse_into(std::string_view in, std::string& out) {
  // The output is never longer than the input, except for the three bytes of U+FFFD standing
  // for one ill-formed byte: the buffer grows by two for each of those.
  out.resize(in.size());
  // Writing goes through raw pointers into `out`, so `base` and `w` must be set again whenever
  // `out` is resized.
  char* base = out.data();
  char* w = base;
  const auto* const begin = reinterpret_cast<const unsigned char*>(in.data());
  const auto* const end = begin + in.size();
  // A blank is written only once another kept character follows, and only if something was written
  // before it. That trims both ends and merges runs without a second pass: "  a \n b " gives "a
  // b".
  bool pending = false;  // a blank is owed before the next kept character
  const auto keep = [&](const unsigned char* from, std::size_t n) {
    if (pending) *w++ = ' ';
    pending = false;
    std::memcpy(w, from, n);
    w += n;
  };
  for (const unsigned char* p = begin; p < end;) {
    const unsigned char b = *p;
    if (b < 0x80) {
      if (b <= 0x20 || b == 0x7F) {
        pending = w != base;
      } else {
        if (pending) *w++ = ' ';
        pending = false;
        *w++ = static_cast<char>(b);
      }
      ++p;
      continue;
    }
    const std::size_t left = static_cast<std::size_t>(end - p);
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms, so they are left to the general
    // decoder below, as is a sequence cut off by the end of the input.
    if (b >= 0xC2 && b <= 0xDF && left >= 2 && (p[1] & 0xC0) == 0x80) {
      // U+0080-U+07FF: only the C1 controls and the no-break space are white space.
      const char32_t cp = (static_cast<char32_t>(b & 0x1F) << 6) | (p[1] & 0x3F);
      if (cp <= 0xA0)
        pending = w != base;
      else
        keep(p, 2);
      p += 2;
      continue;
    }
    if (b >= 0xE0 && b <= 0xEF && left >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      const char32_t cp =
          (static_cast<char32_t>(b & 0x0F) << 12) | (static_cast<char32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      // Overlong forms (below 0x800) and surrogates are not valid UTF-8. They fall through to
      // decode_at, whose invalid result is replaced by U+FFFD.
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
        // No separator lies outside U+1680-U+3000.
        if (cp >= 0x1680 && cp <= 0x3000 && util::is_space(cp))
          pending = w != base;
        else
          keep(p, 3);
        p += 3;
        continue;
      }
    }
    const std::size_t at = static_cast<std::size_t>(p - begin);
    const CodePoint c = decode_at(in, at);
    if (c.valid) {
      if (util::is_space(c.cp))
        pending = w != base;
      else
        keep(p, c.len);
    } else {
      // The resize may move the buffer, so the write position is kept as an offset and the
      // pointers are rebuilt from it. Two extra bytes suffice because the bad byte already
      // accounts for one of the three in U+FFFD.
      const std::size_t written = static_cast<std::size_t>(w - base);
      out.resize(out.size() + 2);
      base = out.data();
      w = base + written;
      static constexpr unsigned char kReplacement[] = {0xEF, 0xBF, 0xBD};
      keep(kReplacement, 3);
    }
    p += c.len;
  }
  out.resize(static_cast<std::size_t>(w - base));
}

// ---------------------------------------------------------------- addresses

struct SidoEntry {
  std::string_view written;
  std::string_view short_form;
};

// Looked up by whole token, so the order of entries does not matter. Former and current names
// share one short form, for example 강원도 and 강원특별자치도 both give 강원; a spelling that is not listed
// counts as no province.
constexpr SidoEntry kSido[] = {
    {"서울특별시", "서울"},     {"서울시", "서울"},     {"서울", "서울"},     {"부산광역시", "부산"},
    {"부산", "부산"},           {"대구광역시", "대구"}, {"대구", "대구"},     {"인천광역시", "인천"},
    {"인천", "인천"},           {"광주광역시", "광주"}, {"광주", "광주"},     {"대전광역시", "대전"},
    {"대전", "대전"},           {"울산광역시", "울산"}, {"울산", "울산"},     {"세종특별자치시", "세종"},
    {"세종", "세종"},           {"경기도", "경기"},     {"경기", "경기"},     {"강원도", "강원"},
    {"강원특별자치도", "강원"}, {"강원", "강원"},       {"충청북도", "충북"}, {"충북", "충북"},
    {"충청남도", "충남"},       {"충남", "충남"},       {"전라북도", "전북"}, {"전북특별자치도", "전북"},
    {"전북", "전북"},           {"전라남도", "전남"},   {"전남", "전남"},     {"경상북도", "경북"},
    {"경북", "경북"},           {"경상남도", "경남"},   {"경남", "경남"},     {"제주특별자치도", "제주"},
    {"제주도", "제주"},         {"제주", "제주"},
};

// Replaces every "(" ... nearest ")" by `with` (nothing or one blank). An unclosed '(' stays.
void replace_paren_parts(std::string_view in, std::string& out, std::string_view with) {
  out.clear();
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const std::size_t open = in.find('(', i);
    if (open == std::string_view::npos) break;
    const std::size_t close = in.find(')', open + 1);
    if (close == std::string_view::npos) break;
    out.append(in.substr(i, open - i));
    out.append(with);
    i = close + 1;
  }
  out.append(in.substr(std::min(i, in.size())));
}

// The pieces given to `f` are views into `s`, so they last only as long as its text stays
// unchanged. Empty tokens are not reported.
template <typename F>
void for_each_token(std::string_view s, F&& f) {
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    const CodePoint c = decode_at(s, i);
    if (util::is_space(c.cp)) {
      if (start != std::string_view::npos) f(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += c.len;
  }
  if (start != std::string_view::npos) f(s.substr(start));
}

bool ends_in_district(std::string_view token) noexcept {
  const char32_t last = util::last_code_point(token);
  return last == U'시' || last == U'군' || last == U'구';
}

// A road token holds 로 or 길 as its last character or directly before a digit.
bool is_road_token(std::string_view token) noexcept {
  // Looking at what follows the character keeps district names out: in 구로구 the 로 stands before 구
  // and does not count, while 종로3 does because a digit follows.
  for (std::size_t i = 0; i < token.size();) {
    const CodePoint c = decode_at(token, i);
    i += c.len;
    if (c.cp != U'로' && c.cp != U'길') continue;
    if (i >= token.size()) return true;
    if (util::is_digit(decode_at(token, i).cp)) return true;
  }
  return false;
}

// The digits of the first "{road} {digits}" in text, as ASCII, or "" when there is none.
std::string building_number(std::string_view text, std::string_view road) {
  std::string digits;
  if (road.empty()) return digits;
  // An occurrence of the road without digits after it is skipped and the search goes on. Digits
  // may follow directly or after blanks, and reading stops at the first other character, so "가나로
  // 12-3" with road 가나로 gives "12".
  for (std::size_t from = 0;;) {
    const std::size_t at = text.find(road, from);
    if (at == std::string_view::npos) return digits;
    std::size_t i = at + road.size();
    while (i < text.size()) {
      const CodePoint c = decode_at(text, i);
      if (!util::is_space(c.cp)) break;
      i += c.len;
    }
    while (i < text.size()) {
      const CodePoint c = decode_at(text, i);
      const int d = util::digit_value(c.cp);
      if (d < 0) break;
      digits.push_back(static_cast<char>('0' + d));
      i += c.len;
    }
    if (!digits.empty()) return digits;
    from = at + 1;
  }
}

// ---------------------------------------------------------------- names

constexpr std::string_view kCorporateForms[] = {
    "주식회사", "유한회사",     "유한책임회사", "합자회사", "합명회사", "사단법인",
    "재단법인", "농업회사법인", "영농조합법인", "협동조합", "(주)",     "（주）",
    "㈜",       "(유)",         "㈲",           "(사)",     "(재)",     "(합)",
    "co.,ltd.", "co., ltd.",    "co.,ltd",      "co., ltd", "co.ltd",   "ltd.",
    "ltd",      "inc.",         "inc",          "corp.",    "corp"};
static_assert(std::size(kCorporateForms) == 29);

// One left-to-right pass removing non-overlapping occurrences, in place.
void erase_all(std::string& s, std::string_view word) {
  // `r` is where reading goes on and `w` where kept text goes, with w <= r, so the ranges can
  // overlap and memmove is required. `word` must not be empty, as the search would then find the
  // same place forever. An occurrence that only arises when two remaining parts meet is not
  // removed.
  std::size_t at = s.find(word);
  if (at == std::string::npos) return;
  std::size_t w = at;
  std::size_t r = at;
  while (at != std::string::npos) {
    if (r != w) std::memmove(&s[w], &s[r], at - r);
    w += at - r;
    r = at + word.size();
    at = s.find(word, r);
  }
  std::memmove(&s[w], &s[r], s.size() - r);
  w += s.size() - r;
  s.resize(w);
}

bool is_name_punct(char32_t cp) noexcept {
  switch (cp) {
    case U'-':
    case U'_':
    case U'.':
    case U',':
    case U'·':
    case U'(':
    case U')':
    case U'[':
    case U']':
    case U'{':
    case U'}':
    case U'\'':
    case U'"':
    case U'&':
    case U'/':
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------- URLs

bool is_scheme_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// Length of a leading "scheme://", or 0.
std::size_t scheme_len(std::string_view s) noexcept {
  // A scheme must start with a letter and be followed by "://". Something like "host:80" therefore
  // gives 0 and is read as host and port.
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return 0;
  std::size_t i = 1;
  while (i < s.size() && is_scheme_char(s[i])) ++i;
  if (s.substr(i, 3) == "://") return i + 3;
  return 0;
}

bool is_tracking_param(std::string_view piece) noexcept {
  return piece.starts_with("utm_") || piece.starts_with("fbclid") || piece.starts_with("gclid");
}

}  // namespace

// ================================================================= public functions

namespace detail {

std::string_view sido_short(std::string_view token) noexcept {
  for (const auto& e : kSido)
    if (e.written == token) return e.short_form;
  return {};
}

bool is_digit_run(std::string_view d) noexcept {
  // One or two digits would match too easily to mean anything. The sequences do not wrap round, so
  // "789" is a run but "890" is not.
  if (d.size() < 3) return false;
  constexpr std::string_view up = "0123456789";
  constexpr std::string_view down = "9876543210";
  return up.find(d) != std::string_view::npos || down.find(d) != std::string_view::npos;
}

}  // namespace detail

void clean_text_into(std::string_view text, std::string& out) {
  TELVANE_THREAD_SCRATCH(no_tags, std::string);
  TELVANE_THREAD_SCRATCH(decoded, std::string);
  TELVANE_THREAD_SCRATCH(own_copy, std::string);
  std::string_view cur = text;
  // collapse_into resizes and writes `out` while still reading its input, so input that lies
  // inside `out` has to be copied first.
  if (!text.empty() && text.data() >= out.data() && text.data() < out.data() + out.size()) {
    own_copy.assign(text);  // cleaning a string into itself
    cur = own_copy;
  }
  // Tags go before references are decoded, so an escaped "&lt;b&gt;" survives as the text "<b>"
  // instead of vanishing as a tag. Collapsing comes last so that white space produced by decoding
  // is merged too. The two searches merely skip passes that would change nothing.
  if (cur.find('<') != std::string_view::npos) {
    strip_tags(cur, no_tags);
    cur = no_tags;
  }
  if (cur.find('&') != std::string_view::npos) {
    detail::decode_char_refs(cur, decoded);
    cur = decoded;
  }
  collapse_into(cur, out);
}

std::string clean_text(std::string_view text) {
  std::string out;
  clean_text_into(text, out);
  return out;
}

std::string clean_text(const char* text) { return text ? clean_text(std::string_view(text)) : std::string(); }

std::string norm_name(std::string_view name) {
  TELVANE_THREAD_SCRATCH(cleaned, std::string);
  clean_text_into(name, cleaned);
  std::string lower;
  util::to_lower_into(cleaned, lower);
  // The table is in lower case, hence the lowering first. Longer forms precede the ones they
  // contain: "abc co., ltd." loses "co., ltd." whole, whereas erasing "ltd" first would leave "co"
  // in the name. Punctuation must still be present here, or "(주)" would no longer match and its 주
  // would remain.
  for (std::string_view word : kCorporateForms) erase_all(lower, word);
  std::string out;
  out.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size();) {
    const CodePoint c = decode_at(lower, i);
    if (!util::is_space(c.cp) && !is_name_punct(c.cp)) out.append(lower, i, c.len);
    i += c.len;
  }
  return out;
}

std::string norm_person(std::string_view name) {
  TELVANE_THREAD_SCRATCH(cleaned, std::string);
  TELVANE_THREAD_SCRATCH(bare, std::string);
  clean_text_into(name, cleaned);
  // Bracketed additions such as a title are dropped with their brackets, then all blanks, so "A B
  // (CEO)" and "AB" compare equal. Unlike norm_name, letter case is kept.
  replace_paren_parts(cleaned, bare, "");
  return util::remove_space(bare);
}

ParsedAddress parse_address(std::string_view address) {
  ParsedAddress a;
  a.raw = clean_text(address);
  TELVANE_THREAD_SCRATCH(work, std::string);
  // A blank takes the place of each bracketed part so that the words on either side do not fuse
  // into one token. `raw` keeps the brackets and commas.
  replace_paren_parts(a.raw, work, " ");
  std::replace(work.begin(), work.end(), ',', ' ');

  TELVANE_THREAD_SCRATCH(tokens, std::vector<std::string_view>);
  tokens.clear();
  // The tokens are views into `work`, which must not be changed from here on.
  for_each_token(work, [](std::string_view t) { tokens.push_back(t); });
  if (tokens.empty()) return a;

  std::size_t i = 0;
  const std::string_view sido = detail::sido_short(tokens[0]);
  if (!sido.empty()) {
    a.sido = sido;
    i = 1;
  }
  // At most two tokens are taken, for a city followed by its district: "경기 성남시 분당구 가나로 12" gives
  // sido 경기, sigungu "성남시 분당구" and road 가나로. Without a known province the scan starts at the first
  // token, so such an address still gets its district.
  for (int taken = 0; taken < 2 && i < tokens.size() && ends_in_district(tokens[i]); ++taken, ++i) {
    if (taken) a.sigungu.push_back(' ');
    a.sigungu.append(tokens[i]);
  }
  for (; i < tokens.size(); ++i) {
    if (is_road_token(tokens[i])) {
      a.road = tokens[i];
      break;
    }
  }
  return a;
}

int address_match_score(std::string_view a, std::string_view b) {
  const ParsedAddress pa = parse_address(a);
  const ParsedAddress pb = parse_address(b);
  int score = 0;
  // Empty parts never score, so two addresses that both lack a district or road do not match on
  // that account. The province is not compared, and the building number counts only when the roads
  // are equal, since a number alone says nothing.
  if (!pa.sigungu.empty() && pa.sigungu == pb.sigungu) ++score;
  if (!pa.road.empty() && pa.road == pb.road) {
    ++score;
    const std::string na = building_number(pa.raw, pa.road);
    if (!na.empty() && na == building_number(pb.raw, pb.road)) ++score;
  }
  return score;
}

bool is_masked(std::string_view text) {
  return text.find('*') != std::string_view::npos || text.find("\xEF\xBC\x8A") != std::string_view::npos;
}

std::string norm_url(std::string_view url) {
  std::string s(util::trim_space(url));
  if (s.empty()) return {};
  // Tabs and line breaks inside an address are ignored, as browsers do.
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }),
          s.end());
  std::size_t start = scheme_len(s);
  // Besides a full scheme, a bare leading "//" is skipped, so both spellings yield the same host.
  if (start == 0) start = s.starts_with("//") ? 2 : 0;

  const std::string_view rest = std::string_view(s).substr(start);
  const std::size_t auth_end = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, auth_end);
  // Everything up to the last '@' is user information, not host.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority;
  // A bracketed IPv6 host contains colons itself, so it is cut at ']' before the port rule below
  // could split it. The port is dropped in both cases, so addresses differing only in port compare
  // equal.
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    host = close == std::string_view::npos ? host.substr(1) : host.substr(1, close - 1);
  } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  std::string out = util::to_lower(host);
  if (out.starts_with("www.")) out.erase(0, 4);
  // Without a host there is nothing to compare, so the whole result is empty even if a path
  // follows.
  if (out.empty()) return {};

  std::string_view tail = rest.substr(auth_end);
  // The fragment goes before the '?' is looked for, so a '?' inside it does not start a query.
  if (const std::size_t hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  const std::size_t qmark = tail.find('?');
  std::string_view path = tail.substr(0, qmark);
  while (path.ends_with('/')) path.remove_suffix(1);
  out.append(path);

  if (qmark != std::string_view::npos) {
    std::string_view query = tail.substr(qmark + 1);
    bool first = true;
    while (true) {
      const std::size_t amp = query.find('&');
      const std::string_view piece = query.substr(0, amp);
      // Empty pieces and tracking keys are left out and the separators rebuilt:
      // "utm_id=1&b=2&&c=3" becomes "?b=2&c=3", and a query of tracking keys alone leaves no '?'.
      // The order of the remaining pieces is kept, so the same keys in another order compare as
      // different.
      if (!piece.empty() && !is_tracking_param(piece)) {
        out.push_back(first ? '?' : '&');
        out.append(piece);
        first = false;
      }
      // This must come before the removal below: npos + 1 wraps to 0, which would remove nothing
      // and repeat the last piece forever.
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }
  // Addresses end up in JSON and workbooks, which need valid text.
  if (!util::is_valid_utf8(out)) out = util::make_valid_utf8(out);
  return out;
}

std::string domain_of(std::string_view url) {
  std::string u = norm_url(url);
  // norm_url has already removed port and fragment, so only a path or a query can follow the host.
  const std::size_t cut = u.find_first_of("/?");
  if (cut != std::string::npos) u.resize(cut);
  return u;
}

}  // namespace telvane::analysis
