/*
 * Works out where a phone number was published from two clues: the host of the URL that showed it
 * and the heading printed in front of it. classify gathers one Appearance for each evidence entry
 * that holds the number, taking the kind from the URL and the heading from label_of, and then
 * reduces them to one label by precedence. label_of cuts a short tail of text before each
 * appearance and asks which kind of heading governs it. The labels are views of the constants in
 * source_type, so they outlive the call. The sole state kept between calls is the compiled
 * patterns, each built on first use.
 */
#include "analysis/source_type.h"

#include "analysis/evidence_text.h"
#include "analysis/host_tables.h"
#include "analysis/normalize.h"
#include "analysis/re_scan.h"
#include "analysis/text_scan.h"
#include "util/utf8.h"

namespace telvane::analysis {

namespace st = source_type;

namespace {

#define WS TELVANE_WS

// Group 1 is the Latin abbreviation alone. privacy_headings checks that group for a word boundary,
// while the Korean phrases are accepted wherever they stand.
const RE2& privacy_heading() {
  static const RE2 re("개인" WS "정보(?:" WS "(?:보호|관리))?" WS "(?:책임자|담당자|담당" WS
                      "부서|관리자)"
                      "|정보" WS "보호" WS
                      "책임자"
                      "|민원" WS "(?:담당자|처리" WS
                      "담당자|접수|처리|담당)"
                      "|고충" WS
                      "(?:처리|담당)"
                      "|청소년" WS "보호" WS
                      "책임자"
                      "|(CPO)");
  return re;
}

// Group 1 is TEL and group 2 a bare T with its mark. rep_headings tests each group differently, so
// a new capturing group put before them would shift the numbers it relies on.
const RE2& rep_heading() {
  static const RE2 re("대표" WS
                      "(?:전화|번호|연락처)"
                      "|고객" WS "센터|고객" WS
                      "상담"
                      "|(TEL|Tel|tel)"
                      "|(T)" WS
                      "[.:]"
                      "|전화(?:" WS "번호)?(?:" WS
                      "[:：])?"
                      "|연락처(?:" WS
                      "[:：])?"
                      "|문의(?:" WS "전화)?(?:" WS
                      "[:：])?"
                      "|☎|📞");
  return re;
}

// What a representative heading inside a privacy officer's description looks like.
const RE2& desc_blocker() {
  // Column bars block as well as headings do. The Hangul vowel ㅣ is in the class because it looks
  // like a bar.
  static const RE2 re("[|ㅣ┃]|대표" WS "(?:전화|번호|연락처)|고객" WS "(?:센터|상담)");
  return re;
}
const RE2& desc_contact() {
  static const RE2 re("연락처|전화|TEL|Tel|tel|T" WS "[.:]|문의");
  return re;
}

// Applied to the stored reason by guess_saved, not to page text. It is narrower than
// privacy_heading: the bare abbreviation and the youth protection officer are absent.
const RE2& privacy_reason_words() {
  static const RE2 re("개인" WS "정보(?:" WS "(?:보호|관리))?" WS "책임자|민원" WS "담당|고충" WS
                      "처리|정보" WS "보호" WS "책임자");
  return re;
}

const RE2& widget_words() {
  static const RE2 re("(?i)지도|플레이스|길" WS "찾기|네이버" WS "예약|스마트" WS "플레이스|kakao" WS
                      "map|naver" WS "map|(map)");
  return re;
}

#undef WS

// An underscore does not count here, unlike in word_before, so "_T:" can still be a heading while
// the T of "CONTACT:" cannot.
bool letter_or_digit_before(std::string_view s, std::size_t pos) {
  if (pos == 0) return false;
  std::size_t p = chars_back(s, pos, 1);
  char32_t cp = util::decode_at(s, p).cp;
  return cp != U'_' && util::is_word_char(cp);
}

// Word characters of any script (a Hangul syllable is a letter too), underscore included.
bool word_before(std::string_view s, std::size_t pos) {
  return pos > 0 && util::is_word_char(util::decode_at(s, chars_back(s, pos, 1)).cp);
}
bool word_at(std::string_view s, std::size_t pos) {
  return pos < s.size() && util::is_word_char(util::decode_at(s, pos).cp);
}
// A heading tail stops where the number starts, so "TEL02-123-4567" still passes: word_at sees the
// end of the tail, not the 0.
bool whole_word(std::string_view s, const ReMatch& m) {
  return !word_before(s, m.start) && !word_at(s, m.end);
}

// After a rejected "map" the search resumes one character past the start of that match, so
// "roadmap, map" is still accepted through its second word.
bool has_widget_word(std::string_view text) {
  ReMatch m;
  for (std::size_t from = 0; find_match(widget_words(), text, m, from);
       from = chars_forward(text, m.start, 1)) {
    if (!m.has(1) || whole_word(text, m)) return true;  // "map" only as a word of its own, not in "roadmap"
  }
  return false;
}

// Byte offsets into the tail that was scanned, not into the whole text.
struct Heading {
  std::size_t start, end;
};

std::vector<Heading> privacy_headings(std::string_view tail) {
  std::vector<Heading> out;
  for_each_match(privacy_heading(), tail, [&](const ReMatch& m) {
    if (m.has(1) && word_at(tail, m.end)) return false;  // CPO must not run on into a word
    out.push_back({m.start, m.end});
    return true;
  });
  return out;
}

// TEL needs a boundary on both sides, which rejects the "tel" in "Hotel". T is tested on the left
// alone, since its pattern already demands a full stop or colon after it.
std::vector<Heading> rep_headings(std::string_view tail) {
  std::vector<Heading> out;
  for_each_match(rep_heading(), tail, [&](const ReMatch& m) {
    if (m.has(1) && !whole_word(tail, m)) return false;
    if (m.has(2) && letter_or_digit_before(tail, m.start)) return false;
    out.push_back({m.start, m.end});
    return true;
  });
  return out;
}

// `after` runs from the last privacy heading to the number. A contact word there belongs to the
// officer's own details unless a bar or a representative heading comes between them.
bool rep_inside_privacy(std::string_view after) {
  if (matches(desc_blocker(), after)) return false;
  if (!matches(desc_contact(), after)) return false;
  return char_count(after) < 90;
}

// The text a heading is read from: the last line of the 90 characters before the number,
// or the line before it too when the number stands (almost) alone on its line.
std::string heading_tail(std::string_view text, std::size_t at) {
  std::string_view before = text.substr(chars_back(text, at, 90), at - chars_back(text, at, 90));
  auto lines = split_lines(before);
  // split_lines gives at least one entry even for empty text, so back() is valid when the number
  // opens the snippet.
  std::string_view tail = lines.back();
  // With "문의전화" on one line and ": 02-123-4567" on the next, the tail trims to one character and
  // the upper line is joined to it. "TEL" has three characters and is read alone.
  if (lines.size() > 1 && char_count(util::trim_space(tail)) < 3) {
    std::string joined(lines[lines.size() - 2]);
    joined.push_back(' ');
    joined.append(tail);
    return joined;
  }
  return std::string(tail);
}

// The public register's entry has neither URL nor heading, so it takes no part in the heading vote
// or the URL match in classify.
struct Appearance {
  std::string_view kind;
  std::string url;
  std::string_view heading;
};

}  // namespace

std::string url_host(std::string_view url) {
  std::string_view u = util::trim_space(url);
  std::size_t scheme = u.find("://");
  std::string_view rest = scheme == std::string_view::npos ? u : u.substr(scheme + 3);
  std::size_t end = rest.find_first_of("/?#\\");
  std::string_view host = rest.substr(0, end);
  // User information goes before the port is cut. In "user:pw@host:8080" the first colon belongs
  // to the password part, and cutting there first would leave "user".
  if (auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if (!host.empty() && host.front() == '[') return {};  // IPv6 literals are no company sites
  if (auto colon = host.find(':'); colon != std::string_view::npos) host = host.substr(0, colon);
  for (char c : host)
    if (c == ' ' || c == '\t' || c == '"' || c == '<' || c == '>') return {};
  std::string out = util::to_lower(host);
  if (out.starts_with("www.")) out.erase(0, 4);
  return out;
}

// Known platforms are tested before the homepage, so a company whose homepage is a blog gets BLOG
// for it, not HOMEPAGE.
std::string_view type_of_url(std::string_view url, std::string_view homepage) {
  std::string h = url_host(url);
  if (h.empty()) return {};
  if (h.find(hosts::kPlayHost) != std::string::npos) return st::PLAY;
  if (hosts::host_has_any(h, hosts::job_hosts())) return st::RECRUIT;
  if (hosts::host_has_any(h, hosts::blog_hosts())) return st::BLOG;
  if (hosts::host_has_any(h, hosts::directory_hosts())) return st::CORPINFO;
  std::string home = url_host(homepage);
  if (!home.empty()) {
    // The dot before the suffix matters: "shop.abc" lies under "abc", but "myabc" does not. The
    // test is made both ways, so either host may be the longer one.
    auto sub_of = [](const std::string& a, const std::string& b) {
      return a.size() > b.size() && a.ends_with(b) && a[a.size() - b.size() - 1] == '.';
    };
    if (h == home || sub_of(h, home) || sub_of(home, h)) return st::HOMEPAGE;
  }
  return {};
}

std::vector<std::size_t> number_spans(std::string_view text, std::string_view number) {
  std::vector<std::size_t> out;
  for (const auto& span : digit_appearances(text, number)) out.push_back(span.start);
  return out;
}

// REP is sticky: one appearance under a representative heading outweighs privacy headings
// elsewhere in the text, whatever their order. An appearance with no heading changes nothing.
std::string_view label_of(std::string_view text, std::string_view number) {
  std::string_view result;
  for (std::size_t at : number_spans(text, number)) {
    std::string tail = heading_tail(text, at);
    auto priv = privacy_headings(tail);
    auto rep = rep_headings(tail);
    bool privacy = false;
    if (!priv.empty()) {
      // The heading that ends nearest the number wins. In "개인정보책임자 연락처 " the contact word ends
      // later, but rep_inside_privacy finds it in the officer's details, so the answer stays
      // PRIVACY.
      privacy = rep.empty() || priv.back().end >= rep.back().end ||
                rep_inside_privacy(std::string_view(tail).substr(priv.back().end));
    }
    if (privacy) {
      if (result != st::REP) result = st::PRIVACY;
    } else if (!rep.empty()) {
      result = st::REP;
    }
  }
  return result;
}

// Precedence: an appearance on the company's own page, then a privacy heading with no
// representative heading anywhere, then the entry whose URL is evidence_url, then the fixed order
// of kinds at the end.
std::string_view classify(std::string_view number, const records::Evidence* evidence,
                          std::string_view evidence_url, std::string_view homepage) {
  if (number.empty()) return {};
  std::vector<Appearance> apps;
  if (evidence) {
    std::string digits = digits_of(number);
    // Compared by digits, so a different grouping still matches. The empty test stops two values
    // without digits from counting as equal.
    if (evidence->public_match && !digits.empty() && digits_of(evidence->public_match->phone) == digits)
      apps.push_back({st::PUBLIC, {}, {}});
    for (const auto& p : evidence->pages) {
      if (number_spans(p.snippet, number).empty()) continue;
      std::string_view kind;
      if (page_is_play(p))
        kind = st::PLAY;
      else {
        kind = type_of_url(p.url, homepage);
        if (kind.empty()) kind = st::OTHER;
      }
      apps.push_back({kind, p.url, label_of(p.snippet, number)});
    }
    std::string text;
    // The newline keeps the title a line of its own, so it serves as the heading when the number
    // opens the description.
    for (const auto* list : {&evidence->web, &evidence->local}) {
      for (const auto& item : *list) {
        text.assign(item.title);
        text.push_back('\n');
        text.append(item.description);
        if (number_spans(text, number).empty()) continue;
        std::string_view kind = type_of_url(item.link, homepage);
        // A search hit that links to the company's site stays SEARCH. HOMEPAGE would end the
        // choice at once, and among appearances it is reserved for entries in pages.
        if (kind.empty() || kind == st::HOMEPAGE) kind = st::SEARCH;
        apps.push_back({kind, item.link, label_of(text, number)});
      }
    }
  }
  // Reached with null evidence too; the URL's host is then the one clue left.
  if (apps.empty()) {
    auto kind = type_of_url(evidence_url, homepage);
    return kind.empty() ? st::UNKNOWN : kind;
  }
  bool any_privacy = false, any_rep = false;
  for (const auto& a : apps) {
    if (a.kind == st::HOMEPAGE) return st::HOMEPAGE;
    any_privacy = any_privacy || a.heading == st::PRIVACY;
    any_rep = any_rep || a.heading == st::REP;
  }
  if (any_privacy && !any_rep) return st::PRIVACY;
  if (!evidence_url.empty()) {
    std::string wanted = norm_url(evidence_url);
    for (const auto& a : apps)
      if (!a.url.empty() && norm_url(a.url) == wanted) return a.kind;
  }
  // This list sets the rank, not the order of collection: a number on a job site and in a
  // directory becomes CORPINFO.
  for (auto kind :
       {st::HOMEPAGE, st::PUBLIC, st::PLAY, st::CORPINFO, st::OTHER, st::SEARCH, st::RECRUIT, st::BLOG})
    for (const auto& a : apps)
      if (a.kind == kind) return kind;
  return st::UNKNOWN;
}

// The url field can hold a fixed phrase instead of a link, so those phrases are compared before it
// is read as a URL. The reason outranks the host.
std::string_view guess_saved(std::string_view url, std::string_view homepage, std::string_view reason,
                             std::string_view source) {
  if (source == st::PUBLIC || url == "공정위 통신판매사업자 정보") return st::PUBLIC;
  if (source == st::MANUAL || url == "사람 확인") return st::MANUAL;
  if (matches(privacy_reason_words(), reason)) return st::PRIVACY;
  auto kind = type_of_url(url, homepage);
  return kind.empty() ? st::UNKNOWN : kind;
}

// One appearance without a widget word nearby settles the answer as false. `seen` keeps a number
// that appears nowhere from passing.
bool widget_only(std::string_view number, const records::Evidence& evidence) {
  bool seen = false;
  std::size_t len = char_count(number);
  for (const auto& p : evidence.pages) {
    if (!p.ok || page_is_play(p)) continue;
    std::string_view s = p.snippet;
    for (std::size_t at : number_spans(s, number)) {
      seen = true;
      std::size_t from = chars_back(s, at, 60);
      // Counted from the number's start: a 13-character number written in its given form leaves 30
      // characters after it in the window.
      std::size_t to = chars_forward(s, at, len + 30);
      if (!has_widget_word(s.substr(from, to - from))) return false;
    }
  }
  return seen;
}

// Each page is judged alone, so a representative heading hides a privacy heading on the same page
// but not on another. The page's URL is not compared with the homepage.
bool privacy_label_on_homepage(std::string_view number, const records::Evidence& evidence) {
  for (const auto& p : evidence.pages)
    if (p.ok && !page_is_play(p) && label_of(p.snippet, number) == st::PRIVACY) return true;
  return false;
}

}  // namespace telvane::analysis
