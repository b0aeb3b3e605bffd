/*
 * Judges how firmly the evidence ties a contact or homepage to the company in the ledger, and
 * draws a registration number, a closure notice and a full representative name from the same
 * chunks. Keys prepares what is known of the company; items_of then tests a chunk for name,
 * representative, address and registration number, and level_of turns the items into a grade.
 * verify_identity sets that grade against the AI's and explains changes in notes, while
 * scan_identity and find_full_ceo use the items to choose which chunks to believe. Apart from
 * compiled patterns, nothing is kept between calls.
 */
#include "analysis/identity.h"

#include <algorithm>
#include <array>
#include <memory>

#include <fmt/core.h>

#include "analysis/candidates.h"
#include "analysis/normalize.h"
#include "analysis/re_scan.h"
#include "analysis/text_scan.h"
#include "util/thread_scratch.h"
#include "util/utf8.h"

namespace telvane::analysis {

namespace {

#define WS TELVANE_WS

constexpr std::string_view kFooterNote =
    "홈페이지 하단에 상호·대표자가 함께 표기되어 상으로 올림(주소는 다를 수 있음)";
// Takes the AI grade, the final grade, the source label and the item list, in that order. The call
// goes through fmt::runtime, so a missing argument shows up only as an exception at run time.
constexpr std::string_view kAdjustNote = "신뢰도 조정 {}→{} ({}에서 확인된 항목: {})";
constexpr std::string_view kOtherBiznoNote = "출처의 사업자등록번호({})가 대장({})과 달라 상으로 두지 않음";
constexpr std::string_view kOtherPlaceNote = "출처 주소의 지역({})이 대장 주소({})와 달라 상으로 두지 않음";
constexpr std::string_view kContactLabel = "연락처 출처";
constexpr std::string_view kHomepageLabel = "홈페이지";

constexpr std::array<std::string_view, 9> kOfficeWords = {
    "세무서", "세무과", "국세청", "구청", "시청", "군청", "주민센터", "행정복지센터", "관할"};

// Compared with the whole capture of ceo_name_re, which can also pick up a word after the label
// that is no name, such as 전화 or 번호.
constexpr std::array<std::string_view, 17> kCeoStopWords = {
    "고객", "메일", "명의",   "문의",   "번호",   "상호",     "이사",     "자명",    "전화",
    "주소", "팩스", "사업자", "연락처", "이메일", "번호안내", "전화번호", "홈페이지"};

constexpr std::array<std::string_view, 5> kLookupWords = {"여부", "조회", "확인", "검색", "안내"};

// The bare word 폐업 is not enough: it needs a status label before it, a year from 1900 to 2099, a
// past-tense ending or a following word for a business. closed_phrase still filters the hits by
// their surroundings.
const RE2& closure_re() {
  static const RE2 re("(?:현재|상태|사업자" WS "상태|과세" WS "유형)" WS "[:：]?" WS
                      "폐업"
                      "|폐업일" WS "[:：]?" WS
                      "(?:19|20)[0-9]{2}"
                      "|폐업" WS "\\(" WS
                      "(?:19|20)[0-9]{2}"
                      "|폐업" WS
                      "(?:했|하였)"
                      "|폐업(?:한|된)" WS "(?:업체|회사|사업자|기업)");
  return re;
}

// Longer labels come first because RE2 prefers the earlier alternative: with 대표 in front, 대표이사
// would yield 이사 as the name. The closing group rejects a longer run of syllables instead of
// cutting it to four.
const RE2& ceo_name_re() {
  static const RE2 re("(?:대표자명|대표이사|대표자|대표|(?i:CEO))" WS "[:：|·]?" WS
                      "([가-힣]{2,4})(?:[^가-힣]|$)");
  return re;
}

bool is_hangul(char32_t cp) { return util::is_hangul_syllable(cp); }

// One company's checks build the same per-name pattern several times; keep the last few per
// thread so that each is compiled (and its automaton grown) once.
std::shared_ptr<const RE2> cached_pattern(const std::string& pattern) {
  TELVANE_THREAD_SCRATCH(cache, std::vector<std::pair<std::string, std::shared_ptr<const RE2>>>);
  for (const auto& [p, re] : cache)
    if (p == pattern) return re;
  // The oldest entry goes, even if it was just used. Callers hold a shared_ptr, so a pattern in
  // use outlives its slot.
  if (cache.size() >= 4) cache.erase(cache.begin());
  cache.emplace_back(pattern, std::make_shared<const RE2>(pattern));
  return cache.back().second;
}

// What is known about the company once, before the chunks are read.
struct Keys {
  // Borrowed: the company has to outlive the Keys.
  const records::ReducedCompany* company = nullptr;
  std::string road;
  std::string district;  // last word of the city/district part
  bool has_district = false;
  std::string bizno;                  // digits
  std::shared_ptr<const RE2> masked;  // masked-representative pattern, when the name is masked

  explicit Keys(const records::ReducedCompany& c) : company(&c) {
    auto addr = parse_address(c.address);
    road = addr.road;
    has_district = !addr.sigungu.empty();
    if (has_district) {
      auto sp = addr.sigungu.rfind(' ');
      // 수원시 영통구 becomes 영통구, a single word that can be found in text stripped of white space.
      district = sp == std::string::npos ? addr.sigungu : addr.sigungu.substr(sp + 1);
    }
    bizno = digits_of(c.bizno);
    const std::string& cn = c.ceo_norm;
    // A name that starts with an asterisk gives no surname to search for, so masked stays null.
    if (cn.find('*') != std::string::npos && !cn.starts_with("*") && !cn.empty()) {
      auto first = util::decode_at(cn, 0);
      std::string surname = cn.substr(0, first.len);
      std::size_t rest = char_count(cn) - 1;
      // For 홍** the surname is 홍 and rest is 2, so the pattern asks for a representative label, 홍
      // and exactly two more syllables. Without the label, ordinary three-syllable words would
      // match.
      std::string pat = "(?:대표(?:" WS "이사|" WS "자)?(?:" WS "명)?|CEO)" WS "[:：|·]?" WS;
      pat += RE2::QuoteMeta(surname);
      pat += fmt::format("[가-힣]{{{}}}(?:[^가-힣]|$)", rest);
      masked = cached_pattern(pat);
    }
  }
};

#undef WS

// Each item is sought in the form of the text that suits it: the name in the normalised text, the
// road without white space, the registration number among the bare digits, so that 123-45-67890 is
// found as 1234567890.
std::set<std::string> items_of(const Keys& k, std::string_view text, std::string_view norm,
                               std::string_view compact, std::string_view digits) {
  std::set<std::string> out;
  const auto& c = *k.company;
  if (contains(norm, c.name_norm)) out.emplace(kItemName);
  if (!c.ceo_norm.empty() && contains(compact, c.ceo_norm))
    out.emplace(kItemCeo);
  else if (k.masked && matches(*k.masked, text))
    out.emplace(kItemCeo);
  // Road and district may stand anywhere in the chunk. The district is required when known,
  // because a road name alone can occur in several places.
  if (contains(compact, k.road) && (!k.has_district || contains(compact, k.district)))
    out.emplace(kItemAddress);
  if (contains(digits, k.bizno)) out.emplace(kItemBizno);
  return out;
}

std::set<std::string> items_of(const Keys& k, const EvidenceChunk& ch) {
  return items_of(k, ch.text, ch.norm, ch.compact, ch.digits);
}

// The registration number alone gives high; otherwise two of name, representative and address are
// needed. One item gives medium, none gives low.
records::MatchGrade level_of(const std::set<std::string>& found) {
  bool name = found.contains(std::string(kItemName)), ceo = found.contains(std::string(kItemCeo));
  bool addr = found.contains(std::string(kItemAddress)), biz = found.contains(std::string(kItemBizno));
  if ((name && (ceo || addr)) || (ceo && addr) || biz) return records::MatchGrade::high;
  return found.empty() ? records::MatchGrade::low : records::MatchGrade::medium;
}

std::string join_items(const std::set<std::string>& found) {
  if (found.empty()) return "없음";
  std::string out;
  for (const auto& s : found) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

// Character index of every start of `needle` in `hay`.
std::vector<std::size_t> char_starts(std::string_view hay, std::string_view needle) {
  // Positions count characters, not bytes, because a Hangul syllable takes three bytes in UTF-8
  // and name_ceo_near measures its window in characters.
  std::vector<std::size_t> out;
  if (needle.empty()) return out;
  for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1))
    out.push_back(char_count(hay.substr(0, at)));
  return out;
}

std::string bizno_written(std::string_view digits) {
  if (digits.size() != 10) return std::string(digits);
  return fmt::format("{}-{}-{}", digits.substr(0, 3), digits.substr(3, 2), digits.substr(5));
}

// Where an address lies, as far as a look-alike in another city is told apart: the province
// or metropolitan city, and within a province the city or county.
struct Place {
  std::string sido;
  // Empty for a metropolitan city or when no city word was found; elsewhere() treats empty as
  // unknown, not as different.
  std::string city;
  bool operator==(const Place&) const = default;
};

bool is_metropolitan(std::string_view sido) {
  for (std::string_view m : {"서울", "부산", "대구", "인천", "광주", "대전", "울산", "세종"})
    if (sido == m) return true;
  return false;
}

std::string place_text(const Place& p) { return p.city.empty() ? p.sido : p.sido + " " + p.city; }

bool ends_in_city(std::string_view token) {
  const char32_t last = util::last_code_point(token);
  return last == U'시' || last == U'군';
}

Place ledger_place(std::string_view address) {
  auto a = parse_address(address);
  Place p{a.sido, {}};
  // Only the first word counts, 수원시 in 수원시 영통구; without a space, substr with npos keeps the whole
  // value.
  std::string_view first = std::string_view(a.sigungu).substr(0, a.sigungu.find(' '));
  if (!is_metropolitan(p.sido) && ends_in_city(first)) p.city = std::string(first);
  return p;
}

// The places of the addresses a text writes: a province token, and the city token after it.
std::vector<Place> places_in(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = std::string_view::npos;
  auto cut = [](char32_t cp) {
    return util::is_space(cp) || cp == U':' || cp == U'：' || cp == U'|' || cp == U',' || cp == U'(' ||
           cp == U')' || cp == U'[' || cp == U']' || cp == U'/' || cp == U'·';
  };
  for (std::size_t i = 0; i <= text.size();) {
    // A made-up space past the end closes the last token, which would otherwise be dropped.
    auto c = i < text.size() ? util::decode_at(text, i) : util::CodePoint{U' ', 1, true};
    if (cut(c.cp)) {
      if (start != std::string_view::npos) tokens.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += c.len;
  }
  std::vector<Place> out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string_view sido = detail::sido_short(tokens[i]);
    if (sido.empty()) continue;
    Place p{std::string(sido), {}};
    if (!is_metropolitan(sido) && i + 1 < tokens.size() && ends_in_city(tokens[i + 1]))
      p.city = tokens[i + 1];
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
  }
  return out;
}

// True when an address place lies elsewhere than the ledger's (only what both name counts).
bool elsewhere(const Place& source, const Place& ledger) {
  // With 경기 수원시 in the ledger, 경기 용인시 and 부산 lie elsewhere, while 경기 without a city does not.
  if (source.sido.empty() || ledger.sido.empty()) return false;
  if (source.sido != ledger.sido) return true;
  return !source.city.empty() && !ledger.city.empty() && source.city != ledger.city;
}

}  // namespace

namespace detail {

std::set<std::string> identity_items(const records::ReducedCompany& company, std::string_view text) {
  Keys k(company);
  return items_of(k, text, norm_name(text), util::remove_space(text), digits_of(text));
}

// A company with nothing but this name is enough for Keys to build the pattern; an unmasked name
// builds none and gives false.
bool masked_ceo_in(std::string_view ceo_norm, std::string_view text) {
  records::ReducedCompany c;
  c.ceo_norm = std::string(ceo_norm);
  Keys k(c);
  return k.masked && matches(*k.masked, text);
}

bool name_ceo_near(const records::ReducedCompany& company, std::string_view text, std::size_t window) {
  if (company.name_norm.empty() || company.ceo_norm.empty() || text.empty()) return false;
  std::string norm = norm_name(text);
  auto names = char_starts(norm, company.name_norm);
  if (names.empty()) return false;
  std::vector<std::size_t> reps;
  const std::string& cn = company.ceo_norm;
  if (cn.find('*') != std::string::npos) {
    if (cn.starts_with("*")) return false;
    auto first = util::decode_at(cn, 0);
    // Unlike the pattern in Keys, this one has lower-case ceo and no white space, since it runs on
    // the output of norm_name.
    std::string pat = "(?:대표(?:이사|자)?(?:명)?|ceo)" + RE2::QuoteMeta(cn.substr(0, first.len)) +
                      fmt::format("[가-힣]{{{}}}", char_count(cn) - 1);
    auto re = cached_pattern(pat);
    for_each_match(*re, norm, [&](const ReMatch& m) {
      reps.push_back(char_count(std::string_view(norm).substr(0, m.start)));
      return false;  // every start, overlapping ones included
    });
  } else {
    reps = char_starts(norm, cn);
  }
  // Distances run from start to start, so the name's own length is added: a window of 20 and a
  // name of 5 characters allow 25.
  std::size_t limit = window + char_count(company.name_norm);
  for (auto n : names)
    for (auto r : reps)
      if ((n > r ? n - r : r - n) <= limit) return true;
  return false;
}

std::string closed_phrase(std::string_view text) {
  std::string out;
  for_each_match(closure_re(), text, [&](const ReMatch& m) {
    if (!out.empty()) return true;
    std::string_view before =
        text.substr(chars_back(text, m.start, 3), m.start - chars_back(text, m.start, 3));
    // Looks for forms such as 휴폐업 or 휴·폐업, which speak of suspension and closure together.
    if (contains(before, "휴")) return true;
    // A lookup word right after the match, as in 폐업 여부, makes it a question or a menu entry, not a
    // statement.
    std::string_view after = text.substr(m.end, chars_forward(text, m.end, 6) - m.end);
    after = util::trim_space(after);
    for (auto w : kLookupWords)
      if (after.starts_with(w)) return true;
    std::size_t from = chars_back(text, m.start, 15);
    std::size_t to = chars_forward(text, m.end, 15);
    out = std::string(util::trim_space(text.substr(from, to - from)));
    return true;
  });
  return out;
}

// Looks at the fourth and fifth digits: 123-45-67890 gives 45 and is true, 123-81-67890 gives 81
// and is false. The length test guards the indexing, and a number of another length is false too.
bool is_individual_bizno(std::string_view no) {
  std::string d = digits_of(no);
  if (d.size() != 10) return false;
  int mid = (d[3] - '0') * 10 + (d[4] - '0');
  return mid >= 1 && mid <= 79;
}

// Only the left side is checked: for the name 가나, 다가나 fails but 가나다 passes, so particles attached
// to the name do no harm. A failed occurrence does not end the search.
bool name_exact(std::string_view name_norm, std::string_view norm_text) {
  if (name_norm.empty()) return false;
  for (std::size_t at = norm_text.find(name_norm); at != std::string_view::npos;
       at = norm_text.find(name_norm, at + 1)) {
    if (at == 0) return true;
    char32_t prev = util::decode_at(norm_text, chars_back(norm_text, at, 1)).cp;
    bool word = is_hangul(prev) || (prev >= U'a' && prev <= U'z') || (prev >= U'0' && prev <= U'9');
    if (!word) return true;
  }
  return false;
}

}  // namespace detail

// Grades the sources of one value: the contact when there is one, otherwise the homepage. Without
// a source the result is low. With sources the lower of the AI's and the program's grade wins,
// except under the footer rule near the end.
records::MatchGrade verify_identity(const records::ReducedCompany& company, const records::AiResult& res,
                                    const EvidenceView& ev, std::string_view contact,
                                    std::string_view homepage, std::vector<std::string>& notes) {
  using records::MatchGrade;
  MatchGrade ai = res.match;
  if (ai == MatchGrade::medium && res.matched) {
    // The set makes a repeated item count once; two different items lift the AI's medium to high
    // before any comparison.
    std::set<std::string> distinct(res.matched->begin(), res.matched->end());
    if (distinct.size() >= 2) ai = MatchGrade::high;
  }
  std::vector<const EvidenceChunk*> sources;
  if (!contact.empty()) {
    std::string d = digits_of(contact);
    // The leading zero is dropped so that 02-123-4567 is also found in +82-2-123-4567, whose
    // digits hold 21234567. Digits of neighbouring numbers run together in that form, so
    // number_stands_in has to agree on the text as well.
    for (const auto& ch : ev.chunks)
      if (!d.empty() && contains(ch.digits, std::string_view(d).substr(d[0] == '0' ? 1 : 0)) &&
          number_stands_in(ch.text, contact))
        sources.push_back(&ch);
  } else {
    std::string hd = domain_of(homepage);
    if (!hd.empty())
      for (const auto& ch : ev.chunks)
        if (ch.is_page() && domain_of(ch.url) == hd) sources.push_back(&ch);
  }
  std::string_view label = contact.empty() ? kHomepageLabel : kContactLabel;

  Keys keys(company);
  std::set<std::string> found;
  MatchGrade program = MatchGrade::low;
  bool look_alike = false;
  if (!sources.empty()) {
    std::set<std::string> numbers;
    for (const auto* s : sources) {
      auto items = items_of(keys, *s);
      // Items are pooled over the sources, so a name in one and an address in another make high
      // together.
      found.insert(items.begin(), items.end());
      for (auto& n : find_biznos(s->text)) numbers.insert(n);
    }
    // Other chunks that write one of the sources' registration numbers are taken to be about the
    // same business and may lend the representative or address. The numbers are not extended, so
    // the link goes one step only. Such a loan also counts the name as found, which is enough for
    // high.
    if (!numbers.empty()) {
      for (const auto& ch : ev.chunks) {
        if (std::find(sources.begin(), sources.end(), &ch) != sources.end()) continue;
        auto written = find_biznos(ch.text);
        bool shares = std::any_of(written.begin(), written.end(),
                                  [&](const std::string& n) { return numbers.contains(n); });
        if (!shares) continue;
        auto items = items_of(keys, ch);
        bool added = false;
        for (auto item : {kItemCeo, kItemAddress}) {
          if (items.contains(std::string(item)) && found.insert(std::string(item)).second) added = true;
        }
        if (added) found.emplace(kItemName);
      }
    }
    program = level_of(found);
    // A look-alike (same name, a representative of the same name) writes its own registration
    // number, or lies in another city: a name-and-representative match is no proof then.
    const bool other_bizno = keys.bizno.size() == 10 && !numbers.empty() && !numbers.contains(keys.bizno);
    // A conflict needs a ten-digit ledger number and at least one number in the sources; silence
    // is no conflict. The flag is set whatever the grade, because it also blocks the footer rule.
    look_alike = other_bizno;
    if (program == MatchGrade::high && !found.contains(std::string(kItemBizno))) {
      if (other_bizno) {
        program = MatchGrade::medium;
        notes.push_back(fmt::format(fmt::runtime(kOtherBiznoNote), bizno_written(*numbers.begin()),
                                    bizno_written(keys.bizno)));
      } else if (!found.contains(std::string(kItemAddress))) {
        // High without number or address rests on name and representative alone, so the places
        // written in the sources decide.
        Place home = ledger_place(company.address);
        std::vector<Place> seen;
        for (const auto* s : sources)
          for (auto& p : places_in(s->text)) seen.push_back(std::move(p));
        bool any_elsewhere = false, any_here = false;
        for (const auto& p : seen) (elsewhere(p, home) ? any_elsewhere : any_here) = true;
        // One address that agrees, or is too vague to differ, prevents the demotion.
        if (any_elsewhere && !any_here) {
          program = MatchGrade::medium;
          std::string there;
          for (const auto& p : seen) {
            if (!elsewhere(p, home)) continue;
            there = place_text(p);
            break;
          }
          notes.push_back(fmt::format(fmt::runtime(kOtherPlaceNote), there, place_text(home)));
        }
      }
      look_alike = look_alike || program != MatchGrade::high;
    }
  }
  // Taking the minimum relies on MatchGrade being ordered low, medium, high.
  const MatchGrade final = std::min(ai, program);
  // This is the one way to end above the value in ai. It returns early, so the footer note stands
  // in place of the adjustment note.
  if (final == MatchGrade::medium && ai == MatchGrade::medium && !contact.empty() && !look_alike) {
    for (const auto* s : sources) {
      // is_page comes first because the snippet is dereferenced below. News pages and the like can
      // name both company and representative without belonging to the company, so they do not
      // count.
      if (!s->is_page() || is_no_fetch(s->url) || is_news(s->url)) continue;
      if (detail::name_ceo_near(company, *s->snippet)) {
        notes.emplace_back(kFooterNote);
        return MatchGrade::high;
      }
    }
  }
  if (final != ai)
    notes.push_back(fmt::format(fmt::runtime(kAdjustNote), records::grade_word(ai),
                                records::grade_word(final), label, join_items(found)));
  return final;
}

bool is_office_number(std::string_view phone, std::string_view ev_text) {
  if (phone.empty()) return false;
  for (const auto& span : group_appearances(ev_text, phone, false)) {
    // The window reaches 30 characters back but only 10 forward, so an office named before the
    // number weighs more. One such appearance is enough.
    std::size_t from = chars_back(ev_text, span.start, 30);
    std::size_t to = chars_forward(ev_text, span.end, 10);
    std::string_view window = ev_text.substr(from, to - from);
    for (auto w : kOfficeWords)
      if (contains(window, w)) return true;
  }
  return false;
}

IdentityScan scan_identity(const records::ReducedCompany& company, const EvidenceView& ev) {
  Keys keys(company);
  IdentityScan out;
  std::set<std::string> collected;
  for (const auto& ch : ev.chunks) {
    auto items = items_of(keys, ch);
    if (!items.contains(std::string(kItemName))) continue;
    if (!items.contains(std::string(kItemAddress)) && !items.contains(std::string(kItemCeo)) &&
        !items.contains(std::string(kItemBizno)))
      continue;
    auto written = find_biznos(ch.text);
    std::set<std::string> distinct(written.begin(), written.end());
    // A chunk with two different numbers does not say which is the company's, so it gives none.
    if (distinct.size() == 1 && !detail::is_individual_bizno(*distinct.begin()))
      collected.insert(*distinct.begin());
    // The first notice wins. Pages are left out, and a number of the individual kind disqualifies
    // the chunk; a chunk without numbers passes.
    if (!out.closed && !ch.is_page() && detail::name_exact(company.name_norm, ch.norm) &&
        std::none_of(distinct.begin(), distinct.end(),
                     [](const std::string& n) { return detail::is_individual_bizno(n); })) {
      std::string phrase = detail::closed_phrase(ch.text);
      if (!phrase.empty()) out.closed = records::ClosedNotice{ch.where(), phrase};
    }
  }
  // Chunks that disagree leave bizno unset.
  if (collected.size() == 1) out.bizno = *collected.begin();
  return out;
}

// Searches only when the ledger name is masked or blank. The result pairs the name with where it
// was first found, and both stay empty unless the chunks agree on one name.
std::pair<std::string, std::string> find_full_ceo(const records::ReducedCompany& company,
                                                  const EvidenceView& ev) {
  bool masked = company.ceo.find('*') != std::string::npos;
  if (!masked && !util::trim_space(company.ceo).empty()) return {};
  std::string person = norm_person(company.ceo);
  std::string stripped;
  for (char c : person)
    if (c != '*') stripped.push_back(c);
  std::string surname;
  if (!stripped.empty()) surname = stripped.substr(0, util::decode_at(stripped, 0).len);
  std::size_t length = 0;
  // 홍*동 asks for the surname 홍 and three characters in all; length 0 means that no length is
  // required, as for a blank name.
  if (person.find('*') != std::string::npos && char_count(person) >= 2) length = char_count(person);

  Keys keys(company);
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& ch : ev.chunks) {
    auto items = items_of(keys, ch);
    // The representative is what is being sought, so a match on it is not accepted as support.
    bool strong = items.contains(std::string(kItemName)) &&
                  (items.contains(std::string(kItemAddress)) || items.contains(std::string(kItemBizno)));
    if (!strong) continue;
    for_each_match(ceo_name_re(), ch.text, [&](const ReMatch& m) {
      std::string_view name = m.group(1);
      // The endings catch titles that the exact stop list misses, such as 사내이사.
      if (name.ends_with("이사") || name.ends_with("자명")) return true;
      if (std::find(kCeoStopWords.begin(), kCeoStopWords.end(), name) != kCeoStopWords.end()) return true;
      if (!surname.empty() && !name.starts_with(surname)) return true;
      if (length && char_count(name) != length) return true;
      bool known = std::any_of(names.begin(), names.end(), [&](const auto& p) { return p.first == name; });
      if (!known) names.emplace_back(std::string(name), ch.where());
      return true;
    });
  }
  if (names.size() == 1) return names.front();
  return {};
}

}  // namespace telvane::analysis
