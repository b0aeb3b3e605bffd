#include "analysis/normalize.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "analysis/text_scan.h"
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
      out.append(in.substr(i, lt + 1 - i));
      i = lt + 1;
      continue;
    }
    out.append(in.substr(i, lt - i));
    i = gt + 1;
  }
  out.append(in.substr(std::min(i, in.size())));
}

// Collapses white space and replaces ill-formed bytes, so the output is valid UTF-8.
void collapse_into(std::string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  bool pending = false;
  for (std::size_t i = 0; i < in.size();) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      if (b <= 0x20 || b == 0x7F) {
        pending = !out.empty();
      } else {
        if (pending) out.push_back(' ');
        pending = false;
        out.push_back(static_cast<char>(b));
      }
      ++i;
      continue;
    }
    const CodePoint c = decode_at(in, i);
    if (c.valid && util::is_space(c.cp)) {
      pending = !out.empty();
    } else {
      if (pending) out.push_back(' ');
      pending = false;
      if (c.valid)
        out.append(in.substr(i, c.len));
      else
        util::append_utf8(out, util::kReplacementChar);
    }
    i += c.len;
  }
}

// ---------------------------------------------------------------- addresses

struct SidoEntry {
  std::string_view written;
  std::string_view short_form;
};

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

// ---------------------------------------------------------------- telephone numbers

// The text mapped to what phone shapes need: digits (full-width folded), one ' ' per white-space
// character, the separators - . ) ( +, and 'x' for anything else (one or more per character).
// A byte table for ASCII: digits and separators map to themselves, white space and controls
// to ' ', everything else to 'x'.
constexpr std::array<char, 128> kPhoneAscii = [] {
  std::array<char, 128> t{};
  for (int b = 0; b < 128; ++b) {
    if ((b >= '0' && b <= '9') || b == '-' || b == '.' || b == ')' || b == '(' || b == '+')
      t[b] = static_cast<char>(b);
    else if (b <= 0x20 || b == 0x7F)
      t[b] = ' ';
    else
      t[b] = 'x';
  }
  return t;
}();

void map_phone_text(std::string_view in, std::string& out) {
  // Every character maps to at most as many bytes as it has.
  out.resize(in.size());
  char* w = out.data();
  for (std::size_t i = 0; i < in.size();) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      *w++ = kPhoneAscii[b];
      ++i;
      continue;
    }
    // Only a few lead bytes can start white space or a full-width form; any other byte,
    // like any run of them, just breaks a number.
    if (b != 0xC2 && b != 0xE1 && b != 0xE2 && b != 0xE3 && b != 0xEF) {
      *w++ = 'x';
      ++i;
      continue;
    }
    const CodePoint c = decode_at(in, i);
    i += c.len;
    const char32_t f = util::fold_width(c.cp);
    if (c.valid && is_dash(c.cp))
      *w++ = '-';
    else if (f != c.cp && f < 0x80)  // a full-width form of an ASCII character
      *w++ = kPhoneAscii[f];
    else
      *w++ = c.valid && util::is_space(c.cp) ? ' ' : 'x';
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

inline bool dig(const std::string& m, std::size_t i) noexcept {
  return i < m.size() && m[i] >= '0' && m[i] <= '9';
}

inline bool sep_plain(const std::string& m, std::size_t i) noexcept {
  return i < m.size() && (m[i] == ' ' || m[i] == '-' || m[i] == '.');
}

inline bool sep_first(const std::string& m, std::size_t i) noexcept {
  return sep_plain(m, i) || (i < m.size() && m[i] == ')');
}

inline bool digits(const std::string& m, std::size_t i, std::size_t n) noexcept {
  for (std::size_t k = 0; k < n; ++k)
    if (!dig(m, i + k)) return false;
  return true;
}

// "+82" with at most one blank between '+' and 82: the index after it, or npos.
std::size_t match_plus82(const std::string& m, std::size_t i) noexcept {
  if (m[i] != '+') return std::string::npos;
  std::size_t j = i + 1;
  if (j < m.size() && m[j] == ' ') ++j;
  if (j + 1 < m.size() && m[j] == '8' && m[j + 1] == '2') return j + 2;
  return std::string::npos;
}

// 15xx-19xx, at most `max_seps` separators, four digits, no digit after: its end or npos.
std::size_t match_two_group(const std::string& m, std::size_t i, int max_seps) noexcept {
  if (!(i + 1 < m.size() && m[i] == '1' && m[i + 1] >= '5' && m[i + 1] <= '9' && digits(m, i + 2, 2)))
    return std::string::npos;
  std::size_t j = i + 4;
  for (int k = 0; k < max_seps && sep_plain(m, j); ++k) ++j;
  if (!digits(m, j, 4) || dig(m, j + 4)) return std::string::npos;
  return j + 4;
}

std::size_t prefix_len(const std::string& m, std::size_t i) noexcept {
  if (m[i] != '0' || i + 1 >= m.size()) return 0;
  const char c1 = m[i + 1];
  if (c1 == '2') return 2;
  if (i + 2 >= m.size()) return 0;
  const char c2 = m[i + 2];
  if (c1 >= '3' && c1 <= '6' && c2 >= '1' && c2 <= '5') return 3;
  if (c1 == '7' && c2 == '0') return 3;
  if (c1 == '5' && c2 == '0' && dig(m, i + 3)) return 4;
  if (c1 == '1' && (c2 == '0' || c2 == '1' || (c2 >= '6' && c2 <= '9'))) return 3;
  return 0;
}

struct PhoneMatch {
  std::size_t end = 0;
  std::size_t prefix = 0, prefix_n = 0;  // prefix_n == 0 for a two-group number
  std::size_t middle = 0, middle_n = 0;
  std::size_t last = 0;
};

bool match_three_group(const std::string& m, std::size_t i, PhoneMatch& out) noexcept {
  const std::size_t pn = prefix_len(m, i);
  if (pn == 0) return false;
  std::size_t j = i + pn;
  for (int k = 0; k < 2 && sep_first(m, j); ++k) ++j;
  for (std::size_t mid_n : {std::size_t{4}, std::size_t{3}}) {
    if (!digits(m, j, mid_n)) continue;
    std::size_t q = j + mid_n;
    for (int k = 0; k < 2 && sep_plain(m, q); ++k) ++q;
    if (!digits(m, q, 4) || dig(m, q + 4)) continue;
    out = {q + 4, i, pn, j, mid_n, q};
    return true;
  }
  return false;
}

void add_unique(std::vector<std::string>& out, std::string&& number) {
  if (std::find(out.begin(), out.end(), number) == out.end()) out.push_back(std::move(number));
}

void append_canonical(const std::string& m, const PhoneMatch& p, std::vector<std::string>& out) {
  std::string s;
  if (p.prefix_n == 0) {
    s.append(m, p.middle, 4).push_back('-');
    s.append(m, p.last, 4);
    add_unique(out, std::move(s));
    return;
  }
  const bool mobile = m[p.prefix + 1] == '1';
  if (!mobile && p.middle_n == 4 && m[p.middle] == '1' && m[p.middle + 1] >= '5' && m[p.middle + 1] <= '9') {
    // An area code written before a nationwide number (02-1588-1234) is not part of it.
    s.append(m, p.middle, 4).push_back('-');
    s.append(m, p.last, 4);
  } else {
    s.append(m, p.prefix, p.prefix_n).push_back('-');
    s.append(m, p.middle, p.middle_n).push_back('-');
    s.append(m, p.last, 4);
  }
  add_unique(out, std::move(s));
}

// International forms: "+82 1588-1234" loses the country code; "+82 (0)2 123 4567",
// "+82-10-..." get a leading 0 instead.
void rewrite_international(const std::string& in, std::string& tmp, std::string& out) {
  tmp.clear();
  for (std::size_t i = 0; i < in.size();) {
    const std::size_t after = match_plus82(in, i);
    if (after != std::string::npos) {
      std::size_t j = after;
      while (sep_first(in, j)) ++j;
      if (match_two_group(in, j, 1) != std::string::npos) {
        i = j;
        continue;
      }
    }
    tmp.push_back(in[i++]);
  }
  out.clear();
  for (std::size_t i = 0; i < tmp.size();) {
    const std::size_t after = match_plus82(tmp, i);
    if (after == std::string::npos) {
      out.push_back(tmp[i++]);
      continue;
    }
    std::size_t j = after;
    while (sep_first(tmp, j)) ++j;
    if (j + 2 < tmp.size() && tmp[j] == '(' && tmp[j + 1] == '0' && tmp[j + 2] == ')') j += 3;
    if (j < tmp.size() && tmp[j] == '(') {
      // "+82 (2) 1234-5678", "+82 (02) ...": the area code in brackets, its ')' a separator.
      std::size_t k = j + 1;
      if (k < tmp.size() && tmp[k] == '0') ++k;
      std::size_t d = k;
      while (dig(tmp, d) && d - k < 3) ++d;
      if (d > k && d < tmp.size() && tmp[d] == ')') {
        out.push_back('0');
        out.append(tmp, k, d - k);
        i = d;
        continue;
      }
    }
    if (j < tmp.size() && tmp[j] == ' ') ++j;
    if (j < tmp.size() && tmp[j] == '0') ++j;
    out.push_back('0');
    i = j;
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
  if (d.size() < 3) return false;
  constexpr std::string_view up = "0123456789";
  constexpr std::string_view down = "9876543210";
  return up.find(d) != std::string_view::npos || down.find(d) != std::string_view::npos;
}

}  // namespace detail

void clean_text_into(std::string_view text, std::string& out) {
  thread_local std::string no_tags;
  thread_local std::string decoded;
  thread_local std::string own_copy;
  std::string_view cur = text;
  if (!text.empty() && text.data() >= out.data() && text.data() < out.data() + out.size()) {
    own_copy.assign(text);  // cleaning a string into itself
    cur = own_copy;
  }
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
  thread_local std::string cleaned;
  clean_text_into(name, cleaned);
  std::string lower;
  util::to_lower_into(cleaned, lower);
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
  thread_local std::string cleaned;
  thread_local std::string bare;
  clean_text_into(name, cleaned);
  replace_paren_parts(cleaned, bare, "");
  return util::remove_space(bare);
}

ParsedAddress parse_address(std::string_view address) {
  ParsedAddress a;
  a.raw = clean_text(address);
  thread_local std::string work;
  replace_paren_parts(a.raw, work, " ");
  std::replace(work.begin(), work.end(), ',', ' ');

  thread_local std::vector<std::string_view> tokens;
  tokens.clear();
  for_each_token(work, [](std::string_view t) { tokens.push_back(t); });
  if (tokens.empty()) return a;

  std::size_t i = 0;
  const std::string_view sido = detail::sido_short(tokens[0]);
  if (!sido.empty()) {
    a.sido = sido;
    i = 1;
  }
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
  if (!pa.sigungu.empty() && pa.sigungu == pb.sigungu) ++score;
  if (!pa.road.empty() && pa.road == pb.road) {
    ++score;
    const std::string na = building_number(pa.raw, pa.road);
    if (!na.empty() && na == building_number(pb.raw, pb.road)) ++score;
  }
  return score;
}

void find_phones_into(std::string_view text, std::vector<std::string>& out) {
  out.clear();
  thread_local std::string mapped;
  thread_local std::string tmp;
  thread_local std::string rewritten;
  map_phone_text(text, mapped);
  const bool international = mapped.find('+') != std::string::npos;
  if (international) rewrite_international(mapped, tmp, rewritten);
  const std::string& m = international ? rewritten : mapped;

  const std::size_t n = m.size();
  std::size_t i = 0;
  while (i < n) {
    while (i < n && !dig(m, i)) ++i;
    if (i >= n) break;
    // Only the start of a digit run can start a number.
    if (i > 0 && dig(m, i - 1)) {
      while (i < n && dig(m, i)) ++i;
      continue;
    }
    PhoneMatch p;
    if (match_three_group(m, i, p)) {
      append_canonical(m, p, out);
      i = p.end;
      continue;
    }
    const std::size_t end = match_two_group(m, i, 2);
    if (end != std::string::npos) {
      p.end = end;
      p.middle = i;
      p.last = end - 4;
      append_canonical(m, p, out);
      i = end;
      continue;
    }
    ++i;
  }
}

std::vector<std::string> find_phones(std::string_view text) {
  std::vector<std::string> out;
  find_phones_into(text, out);
  return out;
}

bool is_mobile(std::string_view s) {
  return s.size() >= 4 && s[0] == '0' && s[1] == '1' &&
         std::string_view("016789").find(s[2]) != std::string_view::npos && s[3] == '-';
}

std::string normalize_phone(std::string_view written) {
  if (written.empty() || is_masked(written)) return {};
  thread_local std::vector<std::string> found;
  find_phones_into(written, found);
  if (found.empty() || is_dummy_phone(found.front())) return {};
  return found.front();
}

bool is_dummy_phone(std::string_view s) {
  std::array<std::string_view, 3> g{};
  std::size_t groups = 0;
  std::size_t from = 0;
  std::string_view last;
  while (true) {
    const std::size_t dash = s.find('-', from);
    const std::string_view piece =
        s.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from);
    if (groups < g.size()) g[groups] = piece;
    ++groups;
    last = piece;
    if (dash == std::string_view::npos) break;
    from = dash + 1;
  }
  if (groups < 3) return false;
  const std::string_view middle = g[1];
  std::string joined(middle);
  joined.append(last);
  if (!middle.empty() && middle.find_first_not_of('0') == std::string_view::npos) return true;
  if (!joined.empty() && joined.find_first_not_of(joined[0]) == std::string::npos) return true;
  if (detail::is_digit_run(middle) && detail::is_digit_run(last)) return true;
  return detail::is_digit_run(joined);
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
  if (start == 0) start = s.starts_with("//") ? 2 : 0;

  const std::string_view rest = std::string_view(s).substr(start);
  const std::size_t auth_end = std::min(rest.find_first_of("/?#"), rest.size());
  std::string_view authority = rest.substr(0, auth_end);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    host = close == std::string_view::npos ? host.substr(1) : host.substr(1, close - 1);
  } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  std::string out = util::to_lower(host);
  if (out.starts_with("www.")) out.erase(0, 4);
  if (out.empty()) return {};

  std::string_view tail = rest.substr(auth_end);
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
      if (!piece.empty() && !is_tracking_param(piece)) {
        out.push_back(first ? '?' : '&');
        out.append(piece);
        first = false;
      }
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
  const std::size_t cut = u.find_first_of("/?");
  if (cut != std::string::npos) u.resize(cut);
  return u;
}

}  // namespace telvane::analysis
