/*
 * Reads an app's store page and turns it into a page record with the developer's name, phone
 * numbers and support text. A URL is first reduced to its app id and rebuilt in canonical form;
 * the rebuilt URL is what the robots check, the throttle and the request use. The decoded response
 * goes to the parser, which works on the raw HTML for title and developer and on stripped text for
 * the support section. Refusals, connection failures and statuses other than 200 come back as a
 * reason in the record.
 */
#include "sources/play.h"

#include <re2/re2.h>

#include <algorithm>

#include <fmt/format.h>

#include "analysis/normalize.h"
#include "sources/charset.h"
#include "sources/fetcher.h"
#include "sources/http.h"
#include "util/utf8.h"

namespace telvane::sources {

namespace {

constexpr std::string_view kNotAppPage = "앱 주소가 아님";
constexpr std::size_t kSupportWindow = 900;
constexpr std::size_t kSupportShown = 700;

std::string trim_slash(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

void remove_elements(std::string& html, const RE2& re) { RE2::GlobalReplace(&html, re, " "); }

// The visible text of a store page, as plain lines.
std::string page_text(std::string_view html) {
  static const RE2 script(R"((?is)<script\b[^>]*>.*?</script\s*>)");
  static const RE2 style(R"((?is)<style\b[^>]*>.*?</style\s*>)");
  static const RE2 noscript(R"((?is)<noscript\b[^>]*>.*?</noscript\s*>)");
  static const RE2 breaks(R"((?i)<br\b[^>]*>|</(?:div|p|li|span|a|h[0-9])\s*>)");
  static const RE2 tags(R"(<[^>]*>)");
  // The newline is left out of this class, so the line breaks put in by the breaks pattern survive
  // the squeeze.
  static const RE2 spaces(R"([ \t\r\f\v]+)");
  std::string s(html);
  // Script, style and noscript go first with their contents, since stripping tags alone would
  // leave their code in the text. Tags that end a line become newlines before the general tag pass
  // would blank them. Character references are decoded after all tags are gone, so an escaped '<'
  // in the text is not mistaken for a tag.
  remove_elements(s, script);
  remove_elements(s, style);
  remove_elements(s, noscript);
  RE2::GlobalReplace(&s, breaks, "\n");
  RE2::GlobalReplace(&s, tags, " ");
  std::string decoded;
  analysis::detail::decode_char_refs(s, decoded);
  RE2::GlobalReplace(&decoded, spaces, " ");
  return decoded;
}

// Starts at the Korean heading, or the English one if that is absent, and cuts the text to the
// window so that phone numbers far down the page are not picked up. Without either heading the
// result is empty, which sends parse_play to its fallback search.
std::string support_text(const std::string& text) {
  auto at = text.find("앱 지원");
  if (at == std::string::npos) at = text.find("App support");
  if (at == std::string::npos) return {};
  std::string window(util::first_chars(std::string_view(text).substr(at), kSupportWindow));
  // Icon names that show up as plain text; a space takes their place so the words around them are
  // not joined.
  static const RE2 icons(R"(expand_more|expand_less|chevron_right|arrow_forward|flag)");
  RE2::GlobalReplace(&window, icons, " ");
  return analysis::clean_text(window);
}

}  // namespace

std::string play_app_id(std::string_view url, std::string_view play_base_url) {
  auto parts = parse_url(url);
  if (!parts) return {};
  const std::string base_host = url_host(play_base_url);
  // The configured store must equal the URL's host exactly; an empty base host is ruled out first
  // so that it cannot equal an empty host.
  const bool store_host =
      parts->host.find(kPlayHost) != std::string::npos || (!base_host.empty() && parts->host == base_host);
  if (!store_host || parts->path.find("/store/apps/details") == std::string::npos) return {};
  const auto ids = url_query_values(url, "id");
  return ids.empty() ? std::string() : ids.front();
}

std::string play_canonical_url(std::string_view app_id, std::string_view play_base_url) {
  // hl=ko and gl=KR are fixed so the page is asked for in Korean, the language support_text looks
  // for first. Other query parameters of the original URL are not carried over.
  return trim_slash(play_base_url) + "/store/apps/details?id=" + url_encode(app_id) + "&hl=ko&gl=KR";
}

records::PageRecord fetch_play(Fetcher& fetcher, const std::string& url, std::string_view play_base_url) {
  records::PageRecord rec;
  rec.play = true;
  rec.url = url;
  const std::string id = play_app_id(url, play_base_url);
  if (id.empty()) {
    rec.reason = std::string(kNotAppPage);
    return rec;
  }
  rec.url = play_canonical_url(id, play_base_url);
  // A refused page returns before the throttle, so it costs neither a wait nor a request.
  if (!fetcher.allowed(rec.url)) {
    rec.reason = std::string(kRobotsRefused);
    return rec;
  }
  HttpResponse res;
  try {
    fetcher.throttle(rec.url);
    res = fetcher.http().send(HttpRequest::get(rec.url, fetcher.timeout()));
  } catch (const TransportError& e) {
    rec.reason = connect_failure_reason(e.kind());
    return rec;
  }
  if (res.status != 200) {
    rec.reason = fmt::format("HTTP {}", res.status);
    return rec;
  }
  // From here the record counts as ok even when the parser found no title, developer or phone.
  const PlayPage page = parse_play(decode_body(res.body, res.content_type()).text);
  rec.ok = true;
  rec.title = "구글 플레이: " + page.title;
  rec.meta = "개발자: " + page.developer;
  std::string snippet = fmt::format("구글 플레이 앱 '{}'의 앱 지원(개발자 연락처) 정보", page.title);
  snippet += "\n개발자: " + (page.developer.empty() ? std::string("(확인 안 됨)") : page.developer);
  if (!page.phones.empty()) {
    snippet += "\n전화번호: ";
    for (std::size_t i = 0; i < page.phones.size(); ++i) {
      if (i) snippet += ", ";
      snippet += page.phones[i];
    }
  }
  if (!page.support.empty()) {
    snippet += "\n앱 지원 내용: ";
    snippet += util::first_chars(page.support, kSupportShown);
  }
  rec.snippet = std::move(snippet);
  return rec;
}

PlayPage parse_play(std::string_view html) {
  PlayPage page;
  const re2::StringPiece input(html.data(), html.size());

  static const RE2 title_re(R"((?is)<title\b[^>]*>(.*?)</title\s*>)");
  static const RE2 og_title_re(R"re((?is)(<meta\b[^>]*\bproperty\s*=\s*["']og:title["'][^>]*>))re");
  // The value lands in the first or second group depending on the quote style; the other string
  // stays empty.
  static const RE2 content_re(R"re((?is)\bcontent\s*=\s*"([^"]*)"|\bcontent\s*=\s*'([^']*)')re");
  // "My-App - Google Play" becomes "My-App": a dash counts only when the store name follows it.
  static const RE2 suffix_re(R"(\s*[-–]\s*(?:Google Play|Apps on Google Play).*$)");
  std::string raw_title;
  if (RE2::PartialMatch(input, title_re, &raw_title)) page.title = analysis::clean_text(raw_title);
  if (page.title.empty()) {
    re2::StringPiece meta;
    if (RE2::PartialMatch(input, og_title_re, &meta)) {
      std::string dq, sq;
      RE2::PartialMatch(meta, content_re, &dq, &sq);
      page.title = analysis::clean_text(dq.empty() ? sq : dq);
    }
  }
  RE2::Replace(&page.title, suffix_re, "");

  // Opening tags nested inside the developer link are skipped, so a name wrapped in a span is
  // still found.
  static const RE2 developer_re(
      R"re((?is)<a\b[^>]*?href\s*=\s*["']?[^"'>\s]*/store/apps/dev(?:eloper)?\?id=[^>]*>(?:\s*<[a-z][^>]*>)*([^<]{1,80})<)re");
  std::string dev;
  if (RE2::PartialMatch(input, developer_re, &dev)) page.developer = analysis::clean_text(dev);

  page.support = support_text(page_text(html));

  page.phones = analysis::find_phones(page.support);
  // Only when the support text holds no phone, up to two quoted +82 numbers are taken from the raw
  // HTML, scripts included, and brought to the same form by find_phones. FindAndConsume moves rest
  // past each match.
  if (page.phones.empty()) {
    static const RE2 intl_re(R"re("(\+82[0-9]{8,11})")re");
    re2::StringPiece rest = input;
    std::string number;
    for (int taken = 0; taken < 2 && RE2::FindAndConsume(&rest, intl_re, &number); ++taken) {
      for (auto& p : analysis::find_phones(number)) page.phones.push_back(std::move(p));
    }
  }
  // The linear search keeps first-seen order, which a sort would lose.
  std::vector<std::string> unique;
  for (auto& p : page.phones)
    if (std::find(unique.begin(), unique.end(), p) == unique.end()) unique.push_back(std::move(p));
  page.phones = std::move(unique);
  return page;
}

}  // namespace telvane::sources
