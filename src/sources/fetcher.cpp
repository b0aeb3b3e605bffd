/*
 * Turns one URL into a PageRecord. The fetch method asks allowed about robots.txt, waits in
 * throttle, downloads, decodes the body to UTF-8 and hands it to digest_html, and each failed step
 * returns early with a reason. The digest functions work on strings alone and touch no Fetcher
 * state. Worker threads share two maps, host slots and robots rules, each behind its own mutex.
 * When a robots.txt has to be loaded, the robots lock is taken first and the host locks inside it.
 */
#include "sources/fetcher.h"

#include <algorithm>
#include <array>
#include <exception>
#include <set>

#include <fmt/format.h>

#include "analysis/normalize.h"
#include "analysis/text_scan.h"
#include "sources/charset.h"
#include "sources/html_text.h"
#include "util/log.h"
#include "util/utf8.h"

namespace telvane::sources {

namespace {

constexpr std::size_t kTitleLimit = 120;
constexpr std::size_t kMetaLimit = 200;
constexpr std::size_t kKeywordLineLimit = 300;
constexpr std::size_t kTailLines = 25;
constexpr std::size_t kJsOnlyTextLimit = 200;
constexpr std::size_t kContentTypeShown = 40;
// robots.txt files are read up to this size (RFC 9309 asks for at least 500 KiB).
constexpr std::size_t kRobotsMaxBody = 512 * 1024;

constexpr std::array<std::string_view, 22> kKeywords = {
    "대표",      "사업자",   "등록번호", "주소",   "소재지", "전화",   "tel",  "t.",
    "fax",       "고객센터", "문의",     "이메일", "email",  "e-mail", "메일", "통신판매",
    "copyright", "ⓒ",        "©",        "@",      "상호",   "회사명"};

constexpr std::array<std::string_view, 6> kContactWords = {"contact", "회사소개", "오시는",
                                                           "about",   "고객센터", "문의"};

// Plain substring search: callers lower-case the text first, so Latin words in the lists must stay
// in lower case.
bool contains_any(std::string_view text, const auto& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

// Scheme, host and port of a URL, the key of its robots.txt.
std::string site_root(const UrlParts& p) {
  std::string root = p.scheme + "://";
  root += p.host.find(':') != std::string::npos ? "[" + p.host + "]" : p.host;
  if (!p.port.empty()) root += ":" + p.port;
  return root;
}

bool starts_with_http(std::string_view url) {
  return url.substr(0, 7) == "http://" || url.substr(0, 8) == "https://";
}

}  // namespace

std::string connect_failure_reason(std::string_view kind) { return fmt::format("접속 실패({})", kind); }

namespace detail {

bool is_keyword_line(std::string_view line) {
  // The limit counts characters, not bytes. A line of 300 or more is running text that happens to
  // mention a keyword and would fill the excerpt.
  if (analysis::char_count(line) >= kKeywordLineLimit) return false;
  return contains_any(util::to_lower(line), kKeywords);
}

namespace {

constexpr std::size_t kLabelLineLimit = 20;
constexpr std::size_t kLabelLinesKept = 2;  // "본사" over "TEL" over the number

// A short line without digits: a label (TEL, 팩스, 본사, 대표 홍길동) when a number follows.
bool is_label_line(std::string_view line) {
  return analysis::char_count(line) <= kLabelLineLimit && analysis::digits_of(line).empty();
}

constexpr std::size_t kValueLeadLimit = 12;

// A line that gives a number: it starts with it, or with a short label before it
// ("TEL 02-…", "대표전화 : 02-…"); a sentence that mentions a number is no value line.
// A label in brackets alone on its line: "(팩스)", "[FAX]", "(대표)".
bool is_bracket_label(std::string_view line) {
  auto t = util::trim_space(line);
  // The size is in bytes and rules out a bare "()". The two ends are tested independently, so an
  // ASCII bracket may pair with a full-width one.
  if (!is_label_line(t) || t.size() < 3) return false;
  const bool open = t.starts_with("(") || t.starts_with("[") || t.starts_with("（");
  const bool close = t.ends_with(")") || t.ends_with("]") || t.ends_with("）");
  return open && close;
}

// A label line naming a fax goes with its number even though 팩스 is no keyword: the fax
// check must see the label of a fax that reaches the judge.
bool names_fax(std::string_view line) {
  return line.find("팩스") != std::string_view::npos || line.find("팩시밀리") != std::string_view::npos;
}

// Counts the characters before the first digit: "대표전화 : 02-…" has 7 and passes, while a 13th
// character before any digit rejects the line. The phone search runs last, so a short line with
// digits but no phone number is still no number line.
bool is_number_line(std::string_view line) {
  std::size_t lead = 0;
  for (auto c : util::CodePoints(line)) {
    if (util::is_digit(c.cp)) break;
    if (++lead > kValueLeadLimit) return false;
  }
  return !analysis::find_phones(line).empty();
}

}  // namespace

std::string build_excerpt(const std::vector<std::string>& lines,
                          const std::vector<std::string>& footer_lines) {
  // These hold views into the strings of both input vectors, which must stay unchanged while the
  // excerpt is built. One set of records serves all three passes, so a line kept by one is not
  // repeated by the next.
  std::set<std::string_view> taken;
  std::set<std::vector<std::string_view>> grouped;
  std::vector<std::string_view> emitted;
  std::string out;
  auto emit = [&](std::string_view line) {
    if (!out.empty()) out += '\n';
    out += line;
    emitted.push_back(line);
  };
  auto take = [&](const std::string& line) {
    if (taken.insert(line).second) emit(line);
  };
  // A number keeps the label lines standing right before it (a <dt>/<dd> list, cells, list
  // items; "본사", "TEL"), whatever was taken before: labels are written again unless they are
  // the lines just taken.
  auto take_group = [&](const std::vector<std::string_view>& group) {
    // Groups are compared as a whole, so one number under "TEL" and again under "FAX" is written
    // twice, while an identical group is dropped.
    if (!grouped.insert(group).second) return;
    std::size_t have = 0;  // how many of the labels already end the excerpt, in order
    // Looks for the longest start of the group that the excerpt already ends with, trying the most
    // lines first. If the excerpt ends in "본사" and the group is "본사" and a number, have is 1 and
    // only the number is added.
    for (std::size_t k = group.size() - 1; k > 0; --k) {
      if (emitted.size() < k) continue;
      if (std::equal(group.begin(), group.begin() + static_cast<std::ptrdiff_t>(k),
                     emitted.end() - static_cast<std::ptrdiff_t>(k))) {
        have = k;
        break;
      }
    }
    for (std::size_t k = have; k < group.size(); ++k) emit(group[k]);
    // Group lines are marked as taken too, so a later pass does not write one of them again on its
    // own.
    for (auto line : group) taken.insert(line);
  };
  // Walks seq from index from; with all set, lines need no keyword. Labels are looked up in the
  // whole sequence, so a number at the start of the tail still finds labels standing before it.
  auto pass = [&](const std::vector<std::string>& seq, std::size_t from, bool all) {
    for (std::size_t i = from; i < seq.size(); ++i) {
      const std::string& line = seq[i];
      auto number_at = [&](std::size_t k) { return k < seq.size() && is_number_line(seq[k]); };
      // "(팩스)" on the line after a number is that number's label, taken with it.
      auto trailing_at = [&](std::size_t k) {
        return k > 0 && k < seq.size() && is_bracket_label(seq[k]) && is_number_line(seq[k - 1]);
      };
      if (trailing_at(i)) continue;
      // A label the number below takes along is left to it.
      if (is_label_line(line) &&
          (number_at(i + 1) || (i + 2 < seq.size() && is_label_line(seq[i + 1]) && number_at(i + 2))))
        continue;
      std::vector<std::string_view> group;
      const bool number = is_number_line(line);
      if (number) {
        // Walks upward and inserts at the front to keep page order. It stops at a bracket label
        // owned by the number above: in TEL, number, (대표), FAX, number, the second group is just
        // FAX and its number.
        for (std::size_t k = 1;
             k <= kLabelLinesKept && i >= k && is_label_line(seq[i - k]) && !trailing_at(i - k); ++k)
          group.insert(group.begin(), seq[i - k]);
      }
      const bool trailing = number && trailing_at(i + 1);
      // A bare number has no keyword of its own, so a keyword or fax name in one of its labels is
      // enough to keep the whole group.
      bool wanted = all || is_keyword_line(line);
      for (auto label : group) wanted = wanted || is_keyword_line(label) || names_fax(label);
      if (trailing) wanted = wanted || is_keyword_line(seq[i + 1]) || names_fax(seq[i + 1]);
      if (!wanted) continue;
      if (group.empty() && !trailing) {
        take(line);
        continue;
      }
      group.push_back(line);
      if (trailing) group.push_back(seq[i + 1]);
      take_group(group);
    }
  };
  // The cut below removes the end of the excerpt, so the order of the passes is their priority:
  // footer lines are lost last, plain tail lines first.
  pass(footer_lines, 0, true);
  pass(lines, 0, false);
  pass(lines, lines.size() > kTailLines ? lines.size() - kTailLines : 0, true);
  if (analysis::char_count(out) > kExcerptLimit) {
    // Cuts at the byte length of the first 3,000 characters, so no UTF-8 sequence is split. The
    // marker comes on top of the limit.
    out.resize(util::first_chars(out, kExcerptLimit).size());
    out += kExcerptCutMarker;
  }
  return out;
}

PageDigest digest_html(std::string_view utf8_html, std::string_view final_url, bool full,
                       std::string_view log_url) {
  // Declared outside the try so that whatever was extracted before a parsing error still goes into
  // the digest.
  HtmlText page;
  try {
    extract_html(utf8_html, page);
  } catch (const std::exception& e) {
    util::log_debug("HTML 파싱 오류 {}: {}", log_url, e.what());
  }
  const auto lines = lines_from_pieces(page.pieces);
  const auto footer_lines = lines_from_pieces(page.footer_pieces);

  PageDigest d;
  d.title = util::first_chars(util::trim_space(page.title), kTitleLimit);
  d.snippet = build_excerpt(lines, footer_lines);
  d.meta = util::first_chars(page.meta_description, kMetaLimit);

  std::size_t visible = 0;
  bool any_keyword = false;
  for (const auto& l : lines) {
    visible += analysis::char_count(l);
    if (!any_keyword && is_keyword_line(l)) any_keyword = true;
  }
  // Little text alone is not enough: 150 characters without a keyword set the flag, but 150 that
  // include "전화" do not.
  d.js_only = visible < kJsOnlyTextLimit && !any_keyword;

  // The first link whose visible text has a contact word wins; the target is not searched. It is
  // resolved against the address after redirects, since relative targets depend on it.
  for (const auto& [target, text] : page.links) {
    if (target.empty() || !contains_any(util::to_lower(text), kContactWords)) continue;
    d.contact_link = resolve_url(final_url, target);
    break;
  }

  if (full) {
    // Holds body lines only, so a footer line that occurs twice in the footer but not in the body
    // is written twice.
    std::set<std::string_view> seen(lines.begin(), lines.end());
    std::string text;
    auto put = [&](const std::string& l) {
      if (!text.empty()) text += '\n';
      text += l;
    };
    for (const auto& l : lines) put(l);
    for (const auto& l : footer_lines)
      if (!seen.count(l)) put(l);
    d.text = std::move(text);
  }
  return d;
}

}  // namespace detail

// A timeout of zero or less becomes the default, and the interval is at least one second. The
// lambda for http_ reads user_agent_ and timeout_, so both must stay declared before http_ in the
// class.
Fetcher::Fetcher(std::string user_agent, double timeout, double interval, util::Clock& clock,
                 bool allow_internal)
    : user_agent_(std::move(user_agent)),
      timeout_(timeout > 0 ? timeout : kDefaultPageTimeout),
      interval_(std::max(1.0, interval)),
      clock_(clock),
      http_([this, allow_internal] {
        HttpClientOptions o;
        if (!allow_internal)
          o.connect_allowed = [](std::string_view address) { return !is_internal_address(address); };
        o.user_agent = user_agent_;
        o.default_headers.set("Accept-Language", "ko-KR,ko;q=0.9");
        o.timeout = timeout_;
        return o;
      }()) {}

void Fetcher::throttle(const std::string& url) {
  const std::string host = url_host(url);
  HostSlot* slot = nullptr;
  {
    // This lock covers only the lookup. Slots are not removed, so the pointer stays valid after it
    // is released, and a wait for one host does not hold up requests to another.
    std::lock_guard guard(hosts_guard_);
    auto& s = hosts_[host];
    if (!s) s = std::make_unique<HostSlot>();
    slot = s.get();
  }
  std::lock_guard lock(slot->mutex);
  slot->spacing.take_turn(clock_, interval_);
}

bool Fetcher::allowed(const std::string& url) {
  auto parts = parse_url(url);
  if (!parts || parts->host.empty()) return true;  // nothing to ask; the request itself will fail
  const std::string root = site_root(*parts);
  std::shared_ptr<const RobotsRules> rules;
  {
    // Held through the download, so two threads cannot request the same robots.txt; other callers
    // wait meanwhile. Since throttle runs under this lock, it must not call allowed.
    std::lock_guard lock(robots_mutex_);
    auto it = robots_.find(root);
    if (it == robots_.end()) {
      const std::string robots_url = root + "/robots.txt";
      std::shared_ptr<const RobotsRules> parsed;
      try {
        throttle(robots_url);
        HttpRequest req = HttpRequest::get(robots_url, kRobotsTimeout);
        req.max_body = kRobotsMaxBody;
        const HttpResponse res = http_.send(req);
        // Any status other than 200 leaves the pointer null, which allows every page of the site.
        if (res.status == 200) parsed = std::make_shared<const RobotsRules>(RobotsRules::parse(res.body));
      } catch (const TransportError&) {
        // Unreadable robots.txt never blocks a page.
      }
      // A null result is stored as well, so a failed robots.txt is not requested again by this
      // Fetcher.
      it = robots_.emplace(root, std::move(parsed)).first;
    }
    rules = it->second;
  }
  return !rules || rules->allowed(user_agent_, url);
}

records::PageRecord Fetcher::fetch(const std::string& requested, bool full) {
  records::PageRecord rec;
  rec.url = starts_with_http(requested) ? requested : "http://" + requested;
  const std::string url = rec.url;

  if (!allowed(url)) {
    rec.reason = std::string(kRobotsRefused);
    return rec;
  }

  HttpResponse res;
  try {
    // On a first visit robots.txt has just used this host's turn, so the page waits for a turn of
    // its own.
    throttle(url);
    res = http_.send(HttpRequest::get(url, timeout_));
  } catch (const TransportError& e) {
    rec.reason = connect_failure_reason(e.kind());
    return rec;
  }

  rec.status = res.status;
  if (res.status >= 400) {
    rec.reason = fmt::format("HTTP {}", res.status);
    return rec;
  }
  const std::string content_type = res.content_type();
  // "text/plain" passes and "image/png" is refused. The header may hold arbitrary bytes, so it is
  // made valid UTF-8 before it enters the reason.
  if (content_type.find("html") == std::string::npos && content_type.find("text") == std::string::npos) {
    rec.reason = fmt::format("HTML 아님({})",
                             util::first_chars(util::make_valid_utf8(content_type), kContentTypeShown));
    return rec;
  }

  const std::string final_url = res.final_url.empty() ? url : res.final_url;
  const DecodedText decoded = decode_body(res.body, content_type);
  detail::PageDigest d = detail::digest_html(decoded.text, final_url, full, final_url);

  rec.ok = true;
  rec.title = std::move(d.title);
  rec.snippet = std::move(d.snippet);
  rec.js_only = d.js_only;
  rec.contact_link = std::move(d.contact_link);
  rec.meta = std::move(d.meta);
  if (full) rec.text = std::move(d.text);
  // Replaced only on success; a failed record keeps the requested address.
  rec.url = final_url;
  return rec;
}

}  // namespace telvane::sources
