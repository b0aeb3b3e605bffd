/*
 * Turns the evidence gathered for a company into an ordered, duplicate-free list of URLs to open,
 * and holds the tests that reject a URL before it is fetched. candidate_urls passes every address
 * through is_no_fetch, which combines the Google link, host list, news and file tests. Known
 * homepages and local links go in first, then web results in the order url_score gives them. The
 * URL tests lower-case ASCII letters only, so their word lists have to be written in lower case.
 */
#include "analysis/candidates.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "analysis/host_tables.h"
#include "analysis/normalize.h"
#include "analysis/text_scan.h"
#include "util/utf8.h"

namespace telvane::analysis {

namespace {

constexpr std::array<std::string_view, 11> kFileEndings = {".pdf",  ".xlsx", ".xls", ".hwp", ".hwpx", ".doc",
                                                           ".docx", ".zip",  ".csv", ".ppt", ".pptx"};

// Searched in lower-cased text, so entries must be lower case; they match anywhere, including
// inside longer words.
constexpr std::array<std::string_view, 17> kAppWords = {
    "앱",     "어플",   "애플리케이션", "어플리케이션", "모바일",   "플랫폼", "소프트웨어", "게임", "o2o",
    "커머스", "핀테크", "에듀테크",     "헬스케어",     "정보통신", "인터넷", "온라인",     "app"};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Number of non-empty path segments of a compared URL, before any "?".
int path_depth(std::string_view compared) {
  std::size_t q = compared.find('?');
  std::string_view head = compared.substr(0, q);
  std::size_t slash = head.find('/');
  // A bare host has no slash and counts as depth 0, the same as a host followed by "/" alone.
  if (slash == std::string_view::npos) return 0;
  int depth = 0;
  std::string_view path = head.substr(slash);
  std::size_t i = 0;
  // A run of slashes separates only once and a trailing slash adds nothing: the path "//x/y/" has
  // depth 2.
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    if (i >= path.size()) break;
    ++depth;
    while (i < path.size() && path[i] != '/') ++i;
  }
  return depth;
}

}  // namespace

namespace detail {

bool is_google_goto(std::string_view url) {
  std::string lower = ascii_lower(util::trim_space(url));
  std::string_view rest;
  if (lower.starts_with("http://"))
    rest = std::string_view(lower).substr(7);
  else if (lower.starts_with("https://"))
    rest = std::string_view(lower).substr(8);
  else
    return false;
  // The host ends at the first of these characters, so an "@" or ":" later in the path or query
  // cannot be mistaken for part of it.
  std::size_t end = rest.find_first_of("/?#");
  std::string_view host = rest.substr(0, end);
  // User info goes before the port is cut, because "user:pw@host" has a colon of its own.
  if (auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if (auto colon = host.find(':'); colon != std::string_view::npos) host = host.substr(0, colon);
  if (host.starts_with("www.")) host.remove_prefix(4);
  if (!host.starts_with("google.")) return false;
  std::string_view tld = host.substr(7);
  // What follows "google." may have several labels, as in "co.kr", but must not be empty or begin
  // or end with a dot.
  if (tld.empty() || tld.front() == '.' || tld.back() == '.') return false;
  for (char c : tld)
    if (!((c >= 'a' && c <= 'z') || c == '.')) return false;
  if (end == std::string_view::npos || rest[end] != '/') return false;
  return rest.substr(end).starts_with("/goto");
}

}  // namespace detail

bool is_news(std::string_view url) {
  std::string domain = domain_of(url);
  if (hosts::domain_in_any(domain, hosts::news()) || domain.find("news") != std::string::npos) return true;
  std::string lower = ascii_lower(url);
  for (std::string_view w : {"articleview", "/news/", "/article/", "newsview"})
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

bool is_no_fetch(std::string_view url) {
  if (detail::is_google_goto(url)) return true;
  if (hosts::domain_in_any(domain_of(url), hosts::never_fetch())) return true;
  if (is_news(url)) return true;
  std::string lower = ascii_lower(url);
  // Endings are tested on the part before "?", so "/list.pdf?v=1" still counts as a file; the
  // "download" test below looks at the query too.
  std::string_view head = std::string_view(lower).substr(0, lower.find('?'));
  for (auto ending : kFileEndings)
    if (head.ends_with(ending)) return true;
  return lower.find("download") != std::string::npos;
}

bool is_noise(const std::vector<std::string>& noise_domains, std::string_view url) {
  std::string domain = domain_of(url);
  if (domain.empty()) return false;
  for (const auto& entry : noise_domains)
    if (hosts::domain_in(domain, entry)) return true;
  return false;
}

// Gives 0 to 7 points: up to 3 for the name in the title, up to 3 for a shallow path and 1 for the
// phone directory. A title that begins with the name scores 6 on a site's root page but 4 one
// segment down.
int url_score(std::string_view name_norm, const records::SearchItem& item) {
  int score = 0;
  // An empty name would be found at the start of every title and give each result 3 points.
  if (!name_norm.empty()) {
    std::string title = norm_name(item.title);
    if (title.find(name_norm) != std::string::npos) {
      score += 2;
      if (title.starts_with(name_norm)) score += 1;
    }
  }
  int depth = path_depth(norm_url(item.link));
  if (depth == 0)
    score += 3;
  else if (depth == 1)
    score += 1;
  if (domain_of(item.link).find(hosts::kPhoneDirectory) != std::string::npos) score += 1;
  return score;
}

std::vector<std::string> candidate_urls(const store::Company& company, const records::Evidence& ev,
                                        const records::PublicMatch* public_match, std::size_t limit) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  std::unordered_set<std::string> domains;
  // Returns whether the URL was taken. Repeats are recognised by the normalised form, while the
  // list keeps the URL as it was given; a domain is recorded only once one of its URLs is
  // accepted.
  auto add = [&](const std::string& url) {
    if (url.empty() || is_no_fetch(url)) return false;
    std::string key = norm_url(url);
    if (!seen.insert(key).second) return false;
    out.push_back(url);
    domains.insert(domain_of(url));
    return true;
  };
  if (public_match) add(public_match->homepage);
  add(company.homepage);
  for (const auto& item : ev.local) add(item.link);

  std::vector<std::pair<int, const records::SearchItem*>> ranked;
  ranked.reserve(ev.web.size());
  // The pointers refer to elements of ev.web, which stays unchanged while ranked is in use.
  for (const auto& item : ev.web) ranked.emplace_back(url_score(company.name_norm, item), &item);
  // Stable, so results with equal scores keep the order in which they came.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  // First pass: add records each accepted domain as the loop runs, so a second result from the
  // same site is put off to the next pass.
  for (const auto& [score, item] : ranked)
    if (!domains.contains(domain_of(item->link))) add(item->link);
  // Second pass: offers every result again; those already taken are turned away by seen, leaving
  // the further pages of known domains.
  for (const auto& [score, item] : ranked) add(item->link);
  // Cutting at the end drops the lowest priorities first, since homepages and local links stand at
  // the front.
  if (out.size() > limit) out.resize(limit);
  return out;
}

bool is_app_business(std::string_view business, std::string_view name) {
  // The space keeps a keyword from forming across the end of the business and the start of the
  // name.
  std::string text = util::to_lower(std::string(business) + " " + std::string(name));
  for (auto w : kAppWords)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

}  // namespace telvane::analysis
