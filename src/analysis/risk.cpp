/*
 * Screens a chosen phone and mobile against the evidence texts that show them, and drops a number,
 * attaches review remarks to it or lets it pass. screen settles the confirmed own domain first,
 * runs check_number on each filled slot and then weighs the two results against each other.
 * check_number tries the dropping checks (fax, support organisation heading) before the ones that
 * only add remarks, and stops at the first drop. The text checks share one scheme: find the
 * number's appearances, cut a window with around, and run the patterns on it.
 */
#include "analysis/risk.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <tuple>

#include <fmt/core.h>

#include "analysis/normalize.h"
#include "analysis/re_scan.h"
#include "analysis/text_scan.h"
#include "util/utf8.h"

namespace telvane::analysis {

namespace {

// Spliced between string literals so that the pieces join into one pattern; undefined again after
// the patterns.
#define WS TELVANE_WS

constexpr std::string_view kFaxDrop = "팩스 번호로 보여 제외({})";
constexpr std::string_view kSupportDrop = "지원기관 대표번호로 보여 제외({}, 번호 앞 '{}')";
constexpr std::string_view kSupportReview = "지원기관·입주기업 페이지의 번호일 수 있음({}, '{}')";
constexpr std::string_view kOfficeReview = "다른 회사·사무소 번호일 수 있음({}, {})";
constexpr std::string_view kSharedReview = "대표자가 다른 업체에 같은 번호가 있음({} ↔ {})";
constexpr std::string_view kPersonReview = "010 옆 이름이 대표자({})가 아님({}, '{}')";
constexpr std::string_view kOfficeNear = "번호 옆에 '{}' 표기";
constexpr std::string_view kOtherCorp = "번호 바로 앞에 다른 법인명 '{}'";
constexpr std::string_view kSuspectNote = "의심 번호는 저장하지 않음: ";
constexpr std::string_view kCampusDomainWord = "campustown";
constexpr std::string_view kPlayHostWord = "play.google.com";

// Compared with the company's own name and business too, so that a tax office is not flagged for
// the word 세무 beside its own number.
constexpr std::array<std::string_view, 15> kOfficeRoots = {"세무",   "회계",   "법무", "법률", "변호사",
                                                           "노무",   "변리",   "특허", "건축", "중개",
                                                           "부동산", "오피스", "비즈", "소호", "임대"};

// Matched against lowercased text, so Latin entries must be lower case. The array sizes here are
// written out: one that is too small does not compile, one that is too large leaves empty entries
// at the end.
constexpr std::array<std::string_view, 29> kNotNameStarts = {
    "의",   "은",   "는",     "이",     "가",   "을",   "를",   "에",        "와",     "과",
    "로",   "대표", "상호",   "사업자", "주소", "전화", "번호", "연락처",    "이메일", "메일",
    "고객", "센터", "소재지", "본사",   "팩스", "tel",  "fax",  "copyright", "all"};

// A corporate name holding one of these is not reported as another company.
constexpr std::array<std::string_view, 24> kPlatformWords = {
    "카페24",     "cafe24", "가비아", "gabia",  "아임웹",   "imweb",    "식스샵", "고도",
    "엔에이치엔", "nhn",    "네이버", "카카오", "토스",     "이니시스", "나이스", "케이씨피",
    "kcp",        "다날",   "윅스",   "wix",    "메이크샵", "후이즈",   "닷네임", "호스팅"};

// Searched with the bytes of one whole character. UTF-8 is self-synchronising, so a hit cannot
// straddle two neighbouring syllables.
constexpr std::string_view kSurnames =
    "김이박최정강조윤장임한오서신권황안송류유홍전고문양손배백허남심노하곽성차주우구민나진지엄채원천방공현함변"
    "염여추도소석선설마길연위"
    "표명기반왕금옥육인맹제모탁국어은편용예경봉사부가복태목형피두감음빈동온호좌";

// Compared with the whole captured word. These are words of name length that the person patterns
// would otherwise take for a name.
constexpr std::array<std::string_view, 60> kNeverNames = {
    "개발",     "고객",     "구매",     "기술",     "담당",     "대표",      "메일",   "명함",   "문의",
    "미상",     "번호",     "법인",     "보호",     "본사",     "상담",      "상호",   "성명",   "센터",
    "안내",     "없음",     "영업",     "운영",     "이름",     "이사",      "인사",   "자명",   "전화",
    "정보",     "제휴",     "주소",     "지사",     "지원",     "직원",      "직통",   "채용",   "총무",
    "팩스",     "협력",     "확인",     "회사",     "개발자",   "관리자",    "담당자", "대표자", "마케팅",
    "사무실",   "사업자",   "연락처",   "운영자",   "이메일",   "책임자",    "핸드폰", "휴대폰", "개인정보",
    "고객센터", "대표이사", "번호안내", "전화번호", "홈페이지", "보호책임자"};

// The words may stand anywhere in the label, but a lone "f" must end it and must not follow a
// Latin letter, so "staff" is no fax heading.
const RE2& fax_heading() {
  // "F. (02) 3826-4928": the area code's bracket may stand between the letter and the number.
  static const RE2 re("(?i)팩스|팩시밀리|fax|ⓕ|℻|(?:^|[^a-z])f" WS "[.:：)]?" WS "[(（]?" WS "$");
  return re;
}
// A lone "t" needs a mark behind it, as in "T." or "T:", and no Latin letter in front.
const RE2& phone_heading() {
  static const RE2 re("(?i)전화|대표번호|연락처|고객센터|문의|휴대폰|핸드폰|모바일|tel|phone|mobile|h" WS
                      "\\.?" WS
                      "p|☎|📞|ⓣ|℡"
                      "|(?:^|[^a-z])t" WS "[.:：)]");
  return re;
}
// A label in brackets right after a number ("02-3836-5928 (팩스)"): group 1 is the label.
const RE2& trailing_label() {
  // The label is limited to 24 characters on one line, so a longer remark in brackets is not taken
  // for one. Opening and closing bracket may differ in kind.
  static const RE2 re("^" WS "[(\\[（［]" WS "([^()\\[\\]（）［］\\r\\n]{1,24}?)" WS "[)\\]）］]");
  return re;
}
const RE2& trailing_phone_word() {
  static const RE2 re("대표");
  return re;
}
// Group 2 is a centre with a phone word, group 1 the customer desk word in front of it. "고객센터 전화"
// sets both and "센터 전화" only group 2; the caller relies on that difference. The named
// organisations set neither.
const RE2& support_heading() {
  static const RE2 re(
      "(?i)캠퍼스타운|창업보육센터|창업지원센터|창업센터|창업허브|혁신센터|테크노파크|경제진흥원|산업진흥원"
      "|(고객|콜|상담|서비스|A/S|AS)?(센터" WS "(?:대표)?" WS "(?:전화|연락처|대표번호|번호|tel|phone))");
  return re;
}
// Group 1 is "센터 운영" and group 2 a following "시간". support_wording uses them to sort out customer
// desks and opening hours, so new groups must not shift their numbers.
const RE2& support_page_words() {
  static const RE2 re("(?i)캠퍼스타운|campustown|입주기업|입주사|입주" WS
                      "기업|보육기업|창업보육센터|창업지원센터|창업센터"
                      "|창업허브|혁신센터|테크노파크|경제진흥원|산업진흥원|지원사업" WS
                      "선정|참여기업|선정기업"
                      "|포트폴리오" WS
                      "기업|액셀러레이터|엑셀러레이터"
                      "|(센터" WS "운영)(" WS "시간)?|운영" WS "기관|주관" WS "기관");
  return re;
}
const RE2& office_words() {
  static const RE2 re(
      "세무|회계|법무|법률|변호사|노무|변리|특허" WS "사무|건축사|공인중개|부동산" WS "중개|공유" WS
      "오피스"
      "|비즈" WS "센터|비즈니스" WS "센터|소호" WS "사무실|사무실" WS "임대|오피스" WS "임대");
  return re;
}
// The name run is lazy and ends at the first separator after at least two characters: "(주)가나다 서비스"
// gives "가나다".
const RE2& corp_prefix_name() {
  static const RE2 re("(?:\\(주\\)|㈜|주식회사|\\(유\\)|유한회사)" WS
                      "([가-힣A-Za-z0-9&·. \\-]{2,20}?)(?:[\\s\\p{Z},|/)\\]:]|$)");
  return re;
}
// No blank is allowed inside this name, so only the word directly before the corporate mark is
// taken.
const RE2& corp_suffix_name() {
  static const RE2 re("([가-힣A-Za-z0-9&·.\\-]{2,20})" WS "(?:\\(주\\)|㈜|주식회사)");
  return re;
}
// The separator required after the name keeps the first syllables of a longer word from passing as
// a name. It belongs to the match but not to group 1.
const RE2& person_label() {
  static const RE2 re("(?i)(?:대표(?:이사|자)?|CEO|담당자|담당|성명|이름|개발자|책임자|문의|연락)" WS
                      "[:：|·]?" WS "([가-힣]{2,4})(?:[\\s\\p{Z},|/:：()\\]]|$)");
  return re;
}
const RE2& person_title() {
  static const RE2 re("([가-힣]{2,4})" WS
                      "(?:팀장|매니저|과장|실장|부장|차장|대리|주임|본부장|원장|소장|이사|대표|님|선생님)");
  return re;
}
const RE2& developer_line() {
  static const RE2 re("개발자" WS "[:：]" WS "([^\\r\\n]*)");
  return re;
}
const RE2& hangul_name() {
  static const RE2 re("[가-힣]{2,4}");
  return re;
}

// Where `word` stands in `text` with any run of white space (or, when `loose`, of anything
// but letters and digits) between its characters, compared case-insensitively; leftmost,
// non-overlapping.
std::vector<Span> spelled(std::string_view text, std::string_view word, bool loose) {
  std::vector<Span> out;
  if (word.empty()) return out;
  // Both sides are compared as lowercased code points, so bytes per character play no part; the
  // spans returned are byte offsets into `text`.
  std::vector<char32_t> want;
  for (auto c : util::CodePoints(word)) want.push_back(util::to_lower(c.cp));
  auto skippable = [&](char32_t cp) {
    return loose ? (cp == U'_' || !util::is_word_char(cp)) : util::is_space(cp);
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto first = util::decode_at(text, pos);
    if (util::to_lower(first.cp) == want[0]) {
      std::size_t p = pos + first.len;
      std::size_t i = 1;
      // The wanted character is tried before the skip test. For "abc" in "A b-c", the loose mode
      // skips the blank and the hyphen and yields the span 0 to 5; the strict mode breaks at the
      // hyphen.
      while (i < want.size() && p < text.size()) {
        auto c = util::decode_at(text, p);
        if (util::to_lower(c.cp) == want[i]) {
          ++i;
          p += c.len;
        } else if (skippable(c.cp)) {
          p += c.len;
        } else {
          break;
        }
      }
      if (i == want.size()) {
        out.push_back({pos, p});
        pos = p;
        continue;
      }
    }
    // After a failed attempt the search moves on by one character only, so "ab" is still found in
    // "aab".
    pos += first.len;
  }
  return out;
}

#undef WS

std::string lower(std::string_view s) { return util::to_lower(s); }

// One appearance of a number with the strings the checks read around it.
struct Around {
  // All four are views into the scanned text, so an Around must not outlive it.
  std::string_view before;        // up to B characters before
  std::string_view before_label;  // the part of `before` after its last digit
  std::string_view after_label;   // of up to A characters after, the part before the first digit
  std::string_view trailing;      // the bracketed label right after the number, or ""
};

// The bracketed label at the start of `text`, and where it ends; nullopt when none.
std::optional<std::pair<std::string_view, std::size_t>> bracket_label(std::string_view text) {
  ReMatch m;
  if (!find_match(trailing_label(), text, m) || m.start != 0) return std::nullopt;
  return std::pair{util::trim_space(m.group(1)), m.end};
}

// Here `b` and `a` count characters, while the span is in bytes. With b = 15, the second number in
// "전화 02-123-4567 팩스 02-123-4568" has "02-123-4567 팩스 " as `before`; cutting after its last digit
// leaves " 팩스 ", so the first number's heading is not read as this one's.
Around around(std::string_view text, const Span& span, std::size_t b, std::size_t a) {
  Around out;
  std::size_t from = chars_back(text, span.start, b);
  out.before = text.substr(from, span.start - from);
  std::size_t cut = 0;
  for (std::size_t i = 0; i < out.before.size();) {
    auto cp = util::decode_at(out.before, i);
    if (util::is_digit(cp.cp)) cut = i + cp.len;
    i += cp.len;
  }
  out.before_label = out.before.substr(cut);
  // A bracketed label right after the previous number is that number's, not this one's.
  if (cut > 0)
    if (auto prev = bracket_label(out.before_label)) out.before_label.remove_prefix(prev->second);
  // At least 25 characters are fetched even when `a` is 0, so a bracketed label can still be read
  // by callers that want no after_label.
  std::size_t to = chars_forward(text, span.end, std::max<std::size_t>(a, 25));
  std::string_view after = text.substr(span.end, to - span.end);
  std::size_t stop = after.size();
  for (std::size_t i = 0; i < after.size();) {
    auto cp = util::decode_at(after, i);
    if (util::is_digit(cp.cp)) {
      stop = i;
      break;
    }
    i += cp.len;
  }
  // Text from the first digit on is cut away beforehand, so a bracket such as "(내선 3)" loses its
  // closing half and gives no label.
  if (auto label = bracket_label(after.substr(0, stop))) out.trailing = label->first;
  std::size_t limit = chars_forward(after, 0, a);
  out.after_label = after.substr(0, std::min(stop, limit));
  return out;
}

// On the own domain or one of its subdomains (the host, not any part of the address: a
// portal's path or query may name the domain too).
bool own_site(const EvidenceChunk& src, std::string_view own_domain) {
  if (own_domain.empty()) return false;
  std::string host = domain_of(src.url);
  // The dot test keeps apart hosts that merely share an ending: shop.example.com is under
  // example.com, myexample.com is not.
  return host == own_domain || (host.size() > own_domain.size() && host.ends_with(own_domain) &&
                                host[host.size() - own_domain.size() - 1] == '.');
}

// An address without "://" comes back whole.
std::string host_part(std::string_view url) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  std::size_t start = scheme + 3;
  std::size_t end = url.find('/', start);
  return std::string(url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// The first support-organisation page wording in a text, or "".
std::string support_wording(std::string_view text) {
  std::string out;
  for_each_match(support_page_words(), text, [&](const ReMatch& m) {
    // for_each_match has no early exit, so once a wording is found the remaining matches are
    // simply accepted and ignored.
    if (!out.empty()) return true;
    if (m.has(1)) {
      // A customer desk or its opening hours, not a centre's operator; what follows may still count.
      std::string_view before = text.substr(0, m.start);
      // Answering false resumes the search one character on instead of behind the match. In "고객센터
      // 운영기관" the rejected "센터 운영" would otherwise swallow the start of "운영기관", which does count.
      if (m.has(2)) return false;
      for (std::string_view desk : {"고객", "콜", "상담", "서비스"})
        if (before.ends_with(desk)) return false;
    }
    out = std::string(m.group(0));
    return true;
  });
  return out;
}

// Expects a non-empty name; the patterns supply two to four syllables. A word passes when it is no
// known label, begins with a listed surname and does not overlap the company name, which would
// make it a brand rather than a person.
bool passes_name_test(std::string_view name, std::string_view name_norm) {
  if (std::find(kNeverNames.begin(), kNeverNames.end(), name) != kNeverNames.end()) return false;
  for (std::string_view w : {"전화", "번호", "메일", "주소", "센터"})
    if (contains(name, w)) return false;
  auto first = util::decode_at(name, 0);
  if (kSurnames.find(name.substr(0, first.len)) == std::string_view::npos) return false;
  if (!name_norm.empty()) {
    std::string nn = norm_name(name);
    if (contains(name_norm, name) || contains(name_norm, nn) || contains(nn, name_norm)) return false;
  }
  return true;
}

// Distance is in characters between the name and the number; `rep` marks the company's own
// representative.
struct Candidate {
  std::size_t distance;
  std::string name;
  bool rep;
};

}  // namespace

// The result points into `chunks`, so the vector must stay alive and unchanged while it is used.
std::vector<const EvidenceChunk*> contact_sources(const std::vector<EvidenceChunk>& chunks,
                                                  std::string_view number) {
  std::vector<const EvidenceChunk*> out;
  std::string d = digits_of(number);
  // An empty search string would be found in every chunk.
  if (d.empty()) return out;
  // The digits first (cheap; a leading 0 may be written "+82"), then the number as a number of
  // its own: an account or order number that holds its digits is no source of it.
  for (const auto& ch : chunks)
    if (ch.digits.find(std::string_view(d).substr(d[0] == '0' ? 1 : 0)) != std::string::npos &&
        number_stands_in(ch.text, number))
      out.push_back(&ch);
  return out;
}

// A fax verdict needs at least one appearance labelled as fax and none labelled as a phone, so the
// whole text is read before answering true, while one phone label ends the search at once.
bool is_fax(std::string_view number, std::string_view ev_text) {
  bool fax = false;
  for (const auto& span : group_appearances(ev_text, number, true)) {
    auto a = around(ev_text, span, 15, 0);
    // A label written after its number counts as one before it; "(대표)" keeps a phone a phone.
    bool phone_after = !a.trailing.empty() &&
                       (matches(phone_heading(), a.trailing) || matches(trailing_phone_word(), a.trailing));
    // Phone is tested before fax, so a shared line headed "전화/팩스" is kept as a phone.
    if (matches(phone_heading(), a.before_label) || phone_after) return false;
    if (matches(fax_heading(), a.before_label) || (!a.trailing.empty() && matches(fax_heading(), a.trailing)))
      fax = true;
  }
  return fax;
}

// Returns the support organisation's heading that belongs to the number, or "" when there is none.
std::string support_label_before(const records::ReducedCompany& company, std::string_view number,
                                 const std::vector<const EvidenceChunk*>& sources,
                                 std::string_view own_domain) {
  if (sources.empty()) return {};
  // One source on the confirmed own domain clears the number, whatever the others say; this must
  // be settled before any heading is read.
  for (const auto* s : sources)
    if (own_site(*s, own_domain)) return {};
  std::string name_compact = util::remove_space(company.name);
  for (const auto* s : sources) {
    for (const auto& span : group_appearances(s->text, number, true)) {
      auto a = around(s->text, span, 40, 5);
      // Only the last line before the number counts, since a heading on an earlier line may belong
      // to something else.
      auto lines = split_lines(a.before_label);
      std::string_view piece = last_chars(lines.back(), 30);
      std::optional<ReMatch> last;
      // Overwriting `last` keeps the match nearest to the number when several headings stand in
      // the piece.
      auto heading_in = [&](std::string_view text) {
        for_each_match(support_heading(), text, [&](const ReMatch& m) {
          if (m.has(2) && m.has(1)) return true;  // 고객센터 전화 and the like: the company's own desk
          last = m;
          return true;
        });
      };
      heading_in(piece);
      if (!last && !a.trailing.empty()) {
        // "02-555-1234 (창업지원센터)": the heading written after the number.
        piece = a.trailing;
        // `piece` must be the very view that was searched, because the heading's offset is
        // computed from its start further down.
        heading_in(piece);
      }
      if (!last) continue;
      std::string_view heading = last->has(2) ? last->group(2) : last->group(0);
      std::size_t heading_end = static_cast<std::size_t>(heading.data() - piece.data()) + heading.size();
      // A company whose own name holds the heading, such as "가나창업센터" with "창업센터", is not taken for
      // a tenant.
      if (contains(name_compact, util::remove_space(heading))) continue;
      // The company's name between heading and number makes the number its own, as in "창업센터 가나다
      // 02-123-4567". Names of a single character are left out because they turn up by chance.
      if (char_count(company.name_norm) >= 2 &&
          contains(norm_name(piece.substr(heading_end)), company.name_norm))
        continue;
      return std::string(util::trim_space(heading));
    }
  }
  return {};
}

// Every source has to look like a support organisation's page; a single one without such wording,
// or on the own domain, gives "". Otherwise the first source supplies the text for the remark.
std::string support_org_source(const std::vector<const EvidenceChunk*>& sources,
                               std::string_view own_domain) {
  if (sources.empty()) return {};
  std::string first;
  for (const auto* s : sources) {
    if (own_site(*s, own_domain)) return {};
    std::string wording = support_wording(s->text);
    if (wording.empty()) wording = support_wording(s->url);
    bool domain_hit = lower(s->url).find(kCampusDomainWord) != std::string::npos;
    if (wording.empty() && !domain_hit) return {};
    if (first.empty()) first = wording.empty() ? host_part(s->url) : wording;
  }
  return first;
}

// Each appearance gets two tests: a trade word around the number that is not the company's own
// trade, then another corporate name before it. The first hit is returned and later appearances
// are not read.
std::string office_or_other_company(const records::ReducedCompany& company, std::string_view number,
                                    const std::vector<const EvidenceChunk*>& sources) {
  std::string own = util::remove_space(company.name + company.business);
  for (const auto* s : sources) {
    for (const auto& span : group_appearances(s->text, number, true)) {
      auto a = around(s->text, span, 40, 20);
      // The number itself is left out of the searched text, with a blank in its place.
      std::string near(last_chars(a.before, 30));
      near.push_back(' ');
      near.append(a.after_label);
      ReMatch m;
      if (find_match(office_words(), near, m)) {
        std::string w(m.group(0));
        std::string wc = util::remove_space(w);
        bool own_trade = false, any_root = false;
        for (auto root : kOfficeRoots) {
          if (!contains(wc, root)) continue;
          any_root = true;
          if (contains(own, root)) own_trade = true;
        }
        // Wording that holds none of the roots is compared as a whole; a word added to
        // office_words without a matching root ends up here.
        if (!any_root) own_trade = contains(own, wc);
        if (!own_trade) return fmt::format(fmt::runtime(kOfficeNear), w);
      }
      // The corporate name written nearest before the number.
      struct Named {
        std::string compared;
        // Byte offset in `before` where the name ends; the larger one is nearer to the number.
        std::size_t end;
        std::string matched;
      };
      std::optional<Named> best;
      auto consider = [&](std::string_view name_part, std::size_t end, std::string_view matched) {
        std::string_view trimmed = util::trim_space(name_part);
        std::string lowered = lower(trimmed);
        for (auto w : kNotNameStarts) {
          // A whole leading word: 가나다 is a name although 가 is a particle.
          if (!lowered.starts_with(w)) continue;
          if (lowered.size() == w.size() || !util::is_word_char(util::decode_at(lowered, w.size()).cp))
            return;
        }
        // Names are compared in normalised form, while `matched` keeps the written form for the
        // remark.
        std::string compared = norm_name(trimmed);
        if (char_count(compared) < 2) return;
        Named n{compared, end, std::string(matched)};
        // The later end wins. Ties fall back on the texts, so the outcome does not depend on which
        // pattern ran first.
        if (!best ||
            std::tie(n.end, n.compared, n.matched) > std::tie(best->end, best->compared, best->matched))
          best = std::move(n);
      };
      std::string_view before = a.before;
      for_each_match(corp_prefix_name(), before, [&](const ReMatch& pm) {
        std::string_view run = pm.group(1);
        std::size_t end = static_cast<std::size_t>(run.data() - before.data()) + run.size();
        consider(run, end, before.substr(pm.start, end - pm.start));
        return true;
      });
      for_each_match(corp_suffix_name(), before, [&](const ReMatch& sm) {
        consider(sm.group(1), sm.end, sm.group(0));
        return true;
      });
      if (!best) continue;
      const std::string& nn = company.name_norm;
      // Containment in either direction accepts a shorter or longer form of the own name. The
      // empty check matters because an empty name is part of any other.
      if (!nn.empty() && (contains(best->compared, nn) || contains(nn, best->compared))) continue;
      bool platform = false;
      for (auto w : kPlatformWords)
        if (contains(best->compared, w)) platform = true;
      if (platform) continue;
      // In "(주)라마바 제작, 가나다 02-123-4567" the own name 가나다 stands nearer, so the number is not put
      // down to 라마바. Loose spelling also finds the name with marks or blanks between its
      // characters.
      bool own_nearer = false;
      for (const auto& span : spelled(before, company.name_norm, true))
        if (span.end >= best->end) own_nearer = true;
      if (own_nearer) continue;
      return fmt::format(fmt::runtime(kOtherCorp), best->matched);
    }
  }
  return {};
}

// Lists up to three holders that are not the same business, each with its representative, or
// returns "" when there are none.
std::string shared_number(const store::Company& company, const std::vector<store::NumberHolder>& holders) {
  using Row = store::NumberHolder;
  auto same_business = [&](const Row& r) {
    // An equal normalised name is enough by itself. Otherwise the representatives decide, and an
    // unknown one on either side proves nothing, so that holder is listed as another business.
    if (!company.name_norm.empty() && r.name_norm == company.name_norm) return true;
    const std::string& a = company.ceo_norm;
    const std::string& b = r.ceo_norm;
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    // A masked name agrees when first character and length do: "김**" fits "김가나" but not "김가".
    bool masked = a.find('*') != std::string::npos || b.find('*') != std::string::npos;
    return masked && util::decode_at(a, 0).cp == util::decode_at(b, 0).cp && char_count(a) == char_count(b);
  };
  std::string out;
  int taken = 0;
  for (const auto& r : holders) {
    if (same_business(r) || taken == 3) continue;
    if (!out.empty()) out += ", ";
    out += fmt::format("{}(대표 {})", r.name, r.ceo.empty() ? "미상" : r.ceo);
    ++taken;
  }
  return out;
}

// Returns the name of someone other than the representative to whom the mobile seems to belong, or
// "". The name nearest to each appearance decides for that appearance.
std::string other_person(const records::ReducedCompany& company, std::string_view mobile,
                         const std::vector<const EvidenceChunk*>& sources) {
  if (!is_mobile(mobile)) return {};
  std::string rep = norm_person(company.ceo);
  // Without a full representative name there is nothing to compare with, so no remark is made.
  if (rep.empty() || rep.find('*') != std::string::npos) return {};
  const std::string& nn = company.name_norm;
  // One appearance with the representative nearest outweighs all other names, in whatever order
  // the sources come; that is why the loops run to the end. Otherwise the first other name is
  // reported.
  bool confirmed = false;
  std::string remembered;
  auto remember = [&](std::string name) {
    if (remembered.empty()) remembered = std::move(name);
  };
  auto classify_name = [&](std::string_view name, std::size_t distance, std::vector<Candidate>& out) {
    if (name == rep)
      out.push_back({distance, std::string(name), true});
    else if (passes_name_test(name, nn))
      out.push_back({distance, std::string(name), false});
  };
  for (const auto* s : sources) {
    for (const auto& span : group_appearances(s->text, mobile, true)) {
      auto a = around(s->text, span, 40, 20);
      std::vector<Candidate> cands;
      std::string_view before = a.before;
      auto dist_to_end = [&](std::size_t end) { return char_count(before.substr(end)); };
      for_each_match(person_label(), before, [&](const ReMatch& m) {
        std::string_view name = m.group(1);
        // Measured from the end of the name, not of the match, which may include a separator and
        // would come out one character too near.
        std::size_t end = static_cast<std::size_t>(name.data() - before.data()) + name.size();
        classify_name(name, dist_to_end(end), cands);
        return true;
      });
      for_each_match(person_title(), before, [&](const ReMatch& m) {
        classify_name(m.group(1), dist_to_end(m.end), cands);
        return true;
      });
      // Finds the representative without any label or title, also when written with blanks as in
      // "김 가 나".
      for (const auto& span : spelled(before, rep, false))
        cands.push_back({dist_to_end(span.end), rep, true});
      // Behind the number the distance runs to the start of the match instead of its end.
      std::string_view after = a.after_label;
      auto start_of = [&](std::size_t pos) { return char_count(after.substr(0, pos)); };
      for_each_match(person_title(), after, [&](const ReMatch& m) {
        classify_name(m.group(1), start_of(m.start), cands);
        return true;
      });
      for_each_match(person_label(), after, [&](const ReMatch& m) {
        classify_name(m.group(1), start_of(m.start), cands);
        return true;
      });
      for (const auto& span : spelled(after, rep, false)) cands.push_back({start_of(span.start), rep, true});
      if (cands.empty()) continue;
      const Candidate* nearest = &cands.front();
      // In "대표 김가나 / 담당자 박다라 010-1234-5678" the second name is one character away and wins. At
      // equal distance the representative is preferred.
      for (const auto& c : cands) {
        if (c.distance < nearest->distance || (c.distance == nearest->distance && c.rep && !nearest->rep))
          nearest = &c;
      }
      if (nearest->rep)
        confirmed = true;
      else
        remember(nearest->name);
    }
    if (contains(s->text, "구글 플레이") || contains(s->url, kPlayHostWord)) {
      // The chunk joins the page's meta line with its excerpt, so the first "개발자:" may run on
      // into other text; the developer line is the first one that holds a name alone.
      std::string dev;
      for_each_match(developer_line(), s->text, [&](const ReMatch& m) {
        std::string_view value = util::trim_space(m.group(1));
        if (dev.empty() && RE2::FullMatch(re2::StringPiece(value.data(), value.size()), hangul_name()))
          dev = std::string(value);
        return true;
      });
      // A developer name that overlaps the company name is the company itself, not another person.
      if (!dev.empty() && dev != rep && (nn.empty() || (!contains(nn, dev) && !contains(norm_name(dev), nn))))
        remember(dev);
    }
  }
  return confirmed ? std::string() : remembered;
}

// At most one drop reason is set, and then no remarks are added. An empty number gives an empty
// result.
CheckResult check_number(const records::SharedTable& shared, const records::ReducedCompany& company,
                         std::string_view number, const EvidenceView& ev, std::string_view own_domain) {
  CheckResult out;
  if (number.empty()) return out;
  if (is_fax(number, ev.text)) {
    out.drop = fmt::format(fmt::runtime(kFaxDrop), number);
    return out;
  }
  // These pointers refer to ev.chunks and are shared by the checks below, so that all of them
  // judge the same sources.
  auto sources = contact_sources(ev.chunks, number);
  if (auto heading = support_label_before(company, number, sources, own_domain); !heading.empty()) {
    out.drop = fmt::format(fmt::runtime(kSupportDrop), number, heading);
    return out;
  }
  if (auto wording = support_org_source(sources, own_domain); !wording.empty())
    out.review.push_back(fmt::format(fmt::runtime(kSupportReview), number, wording));
  if (auto what = office_or_other_company(company, number, sources); !what.empty())
    out.review.push_back(fmt::format(fmt::runtime(kOfficeReview), number, what));
  // Looked up by the exact string, so the table's keys must be written the way the number is.
  if (auto it = shared.find(std::string(number)); it != shared.end())
    out.review.push_back(fmt::format(fmt::runtime(kSharedReview), number, it->second));
  if (is_mobile(number)) {
    if (auto name = other_person(company, number, sources); !name.empty())
      out.review.push_back(fmt::format(fmt::runtime(kPersonReview), company.ceo, number, name));
  }
  return out;
}

// Returns the homepage's domain only when something else backs it: a public record naming the same
// domain, or a page on that domain showing the company's registration number. Otherwise it returns
// "", which own_site treats as no own domain.
std::string confirmed_own_domain(const records::ReducedCompany& company, const EvidenceView& ev,
                                 std::string_view homepage) {
  std::string own = homepage.empty() ? std::string() : domain_of(homepage);
  if (own.empty()) return own;
  if (ev.ev && ev.ev->public_match && domain_of(ev.ev->public_match->homepage) == own) return own;
  std::string bizno = digits_of(company.bizno);
  // A number with missing or extra digits cannot identify the company, so the pages are not
  // searched for it.
  if (bizno.size() == 10) {
    for (const auto& ch : ev.chunks) {
      if (!ch.is_page() || !own_site(ch, own)) continue;
      auto written = find_biznos(ch.text);
      if (std::find(written.begin(), written.end(), bizno) != written.end()) return own;
    }
  }
  return {};
}

ScreenResult screen(const records::ReducedCompany& company, const EvidenceView& ev, std::string phone,
                    std::string mobile, std::string_view homepage, std::vector<std::string>& notes,
                    const records::SharedTable* shared) {
  // Stands in for a missing table, so that check_number can take a reference.
  static const records::SharedTable kEmpty;
  const records::SharedTable& table = shared ? *shared : kEmpty;
  // Only a homepage the evidence confirms spares its pages the support-organisation checks;
  // the judge calling a tenant list the homepage does not.
  std::string own = confirmed_own_domain(company, ev, homepage);
  struct Slot {
    std::string* number;
    bool screened = false;
    std::vector<std::string> review{};
  };
  // The slots point at the parameters, so clearing a slot clears what is returned. They must not
  // be used after the moves at the end.
  Slot slots[2] = {{&phone}, {&mobile}};
  for (auto& slot : slots) {
    if (slot.number->empty()) continue;
    auto r = check_number(table, company, *slot.number, ev, own);
    if (!r.drop.empty()) {
      notes.push_back(r.drop);
      slot.number->clear();
      continue;
    }
    // Set only for a number that survived the drop checks; empty and dropped slots stay false and
    // cannot take part in the comparison below.
    slot.screened = true;
    slot.review = std::move(r.review);
  }
  ScreenResult out;
  bool both = slots[0].screened && slots[1].screened;
  // True when exactly one of the two numbers carries remarks. That number is then given up and its
  // remarks become a note, because a number without remarks remains to be offered.
  bool one_clean_one_risky = both && (slots[0].review.empty() != slots[1].review.empty());
  if (one_clean_one_risky) {
    for (auto& slot : slots) {
      if (slot.review.empty()) continue;
      std::string note(kSuspectNote);
      for (std::size_t i = 0; i < slot.review.size(); ++i) {
        if (i) note += " / ";
        note += slot.review[i];
      }
      notes.push_back(std::move(note));
      slot.number->clear();
    }
  } else {
    // With remarks on both numbers, or a single number left, nothing is cleared and the remarks go
    // to the caller.
    for (auto& slot : slots) out.review.insert(out.review.end(), slot.review.begin(), slot.review.end());
  }
  out.phone = std::move(phone);
  out.mobile = std::move(mobile);
  return out;
}

}  // namespace telvane::analysis
