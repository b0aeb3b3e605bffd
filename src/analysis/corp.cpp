/*
 * Sorts a company-list row into corporation, individual or unknown and says which field decided
 * it. classify asks the fields in a fixed order and stops at the first answer: registration
 * number, corporate number, type column, name, then the note on the whole list. Text is read by
 * code point where digits, spaces or word boundaries matter, while corporate forms are compared as
 * bytes.
 */
#include "analysis/corp.h"

#include "util/utf8.h"

namespace telvane::analysis {

namespace {

constexpr std::string_view kReasonBiznoCorp = "사업자등록번호(법인)";
constexpr std::string_view kReasonBiznoIndividual = "사업자등록번호(개인사업자·단체)";
constexpr std::string_view kReasonCorpno = "법인등록번호";
constexpr std::string_view kReasonNameMarker = "상호의 법인 표기";
constexpr std::string_view kReasonNothing = "사업자등록번호·법인 표기가 없음";

// Searched in names with all spaces removed, so an entry containing a space could never match.
constexpr std::string_view kNameMarkers[] = {
    "주식회사",     "유한회사",     "유한책임회사", "합자회사", "합명회사", "농업회사법인",
    "영농조합법인", "어업회사법인", "사단법인",     "재단법인", "협동조합", "㈜",
    "(주)",         "（주）",       "(유)",         "㈲",       "(사)",     "(재)"};
static_assert(std::size(kNameMarkers) == 18);

// Separators are dropped and each digit is written as ASCII, so the size of the result is the
// number of digits.
std::string digits_of(std::string_view s) {
  std::string d;
  for (std::size_t i = 0; i < s.size();) {
    const util::CodePoint c = util::decode_at(s, i);
    const int v = util::digit_value(c.cp);
    if (v >= 0) d.push_back(static_cast<char>('0' + v));
    i += c.len;
  }
  return d;
}

char lower_ascii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Case-insensitive ASCII literal at s[i]; returns its end or npos.
std::size_t literal_at(std::string_view s, std::size_t i, std::string_view lit) noexcept {
  // The caller must keep i within s.size(), or this unsigned subtraction wraps and the length test
  // passes wrongly. The literal has to be lower case, since only s is folded.
  if (s.size() - i < lit.size()) return std::string_view::npos;
  for (std::size_t k = 0; k < lit.size(); ++k)
    if (lower_ascii(s[i + k]) != lit[k]) return std::string_view::npos;
  return i + lit.size();
}

bool word_char_before(std::string_view s, std::size_t i) noexcept {
  if (i == 0) return false;
  std::size_t b = i - 1;
  // Steps back over at most three continuation bytes, the most a UTF-8 character can have, to
  // reach its first byte.
  for (int k = 0; k < 3 && b > 0 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80; ++k) --b;
  const util::CodePoint c = util::decode_at(s, b);
  // The decoded character must end exactly at i; a malformed sequence counts as no word character.
  return b + c.len == i && c.valid && util::is_word_char(c.cp);
}

bool word_char_at(std::string_view s, std::size_t i) noexcept {
  if (i >= s.size()) return false;
  const util::CodePoint c = util::decode_at(s, i);
  return c.valid && util::is_word_char(c.cp);
}

// End of an English corporate form starting at s[i] (before the optional '.'), or npos.
std::size_t english_form_at(std::string_view s, std::size_t i) noexcept {
  constexpr auto npos = std::string_view::npos;
  // Takes the spellings from "coltd" to "Co., Ltd": for the latter e moves from 2 past the dot,
  // comma and space to 5, and "ltd" ends at 8. Without "ltd" the other forms beginning with "co"
  // are still tried.
  if (std::size_t e = literal_at(s, i, "co"); e != npos) {
    if (e < s.size() && s[e] == '.') ++e;
    if (e < s.size() && s[e] == ',') ++e;
    while (e < s.size()) {
      const util::CodePoint c = util::decode_at(s, e);
      if (!util::is_space(c.cp)) break;
      e += c.len;
    }
    if (std::size_t l = literal_at(s, e, "ltd"); l != npos) return l;
  }
  // Must come before "corp", which would end in the middle of "corporation" and then be rejected
  // by the caller's word test.
  if (std::size_t e = literal_at(s, i, "corporation"); e != npos && !word_char_at(s, e)) return e;
  for (std::string_view w : {"inc", "corp", "llc", "limited"})
    if (std::size_t e = literal_at(s, i, w); e != npos) return e;
  return npos;
}

}  // namespace

std::string_view bizno_kind(std::string_view bizno) noexcept {
  std::size_t count = 0;
  int middle = 0;
  for (std::size_t i = 0; i < bizno.size();) {
    const util::CodePoint c = util::decode_at(bizno, i);
    i += c.len;
    const int v = util::digit_value(c.cp);
    if (v < 0) continue;
    ++count;
    // Collects digits 4 and 5 whatever separators stand between them: "123-81-45678" gives 81, a
    // corporation.
    if (count == 4 || count == 5) middle = middle * 10 + v;
  }
  // Any other number of digits gives no answer, which lets classify go on to the next field.
  if (count != 10) return {};
  return (middle >= 81 && middle <= 88) ? kKindCorporation : kKindIndividual;
}

bool name_has_marker(std::string_view name) {
  const std::string bare = util::remove_space(name);
  for (std::string_view m : kNameMarkers)
    if (bare.find(m) != std::string::npos) return true;
  // English forms must stand as whole words: "Incheon Trading" is not a corporation.
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = lower_ascii(name[i]);
    // Every English form starts with one of these letters, so other positions skip the costlier
    // decoding below.
    if (c != 'c' && c != 'i' && c != 'l') continue;
    if (word_char_before(name, i)) continue;
    const std::size_t e = english_form_at(name, i);
    if (e != std::string_view::npos && !word_char_at(name, e)) return true;
  }
  return false;
}

std::pair<std::string, std::string> classify(const CorpFields& row) {
  const std::string_view by_bizno = bizno_kind(row.bizno);
  if (by_bizno == kKindCorporation) return {std::string(kKindCorporation), std::string(kReasonBiznoCorp)};
  // A ten-digit number always settles the matter, so an individual's number wins even when the
  // name carries a corporate marker.
  if (by_bizno == kKindIndividual) return {std::string(kKindIndividual), std::string(kReasonBiznoIndividual)};
  if (digits_of(row.corpno).size() == 13) return {std::string(kKindCorporation), std::string(kReasonCorpno)};

  const std::string kind = util::remove_space(row.corp_kind);
  const std::string kind_reason = "법인구분 '" + kind + "'";
  // Tested before "법인", so a value containing both words is taken as an individual.
  if (!kind.empty() && kind.find("개인") != std::string::npos)
    return {std::string(kKindIndividual), kind_reason};
  // The two company forms must be the whole value, while "법인" may stand anywhere in it. An empty
  // column matches nothing here and falls through to the name.
  if (kind.find("법인") != std::string::npos || kind == "주식회사" || kind == "유한회사")
    return {std::string(kKindCorporation), kind_reason};

  if (name_has_marker(row.name)) return {std::string(kKindCorporation), std::string(kReasonNameMarker)};
  // The list's note serves as the reason text itself.
  if (!row.corp_list.empty()) return {std::string(kKindCorporation), std::string(row.corp_list)};
  return {std::string(kKindUnknown), std::string(kReasonNothing)};
}

}  // namespace telvane::analysis
