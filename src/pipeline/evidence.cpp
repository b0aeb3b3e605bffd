/*
 * Collects what can be found out about one company into a single evidence record, in an order
 * where later steps build on earlier ones. Search results come first, from the cached light check
 * or a fresh Naver search, followed by Google results and the register match. Homepage candidates
 * are derived from all of these, so they are fetched only afterwards. App pages come last, and
 * their links are looked for in the web results first. The Google client may be null or disabled,
 * and the steps that use it are then skipped.
 */
#include "pipeline/evidence.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "analysis/candidates.h"
#include "analysis/host_tables.h"
#include "analysis/normalize.h"
#include "sources/fetcher.h"
#include "sources/google.h"
#include "sources/naver.h"
#include "sources/play.h"
#include "sources/public_data.h"
#include "store/locked_reader.h"
#include "util/utf8.h"

namespace telvane::pipeline {

namespace {

constexpr int kGoogleResults = 10;
constexpr std::size_t kMaxPlayPages = 2;

// Trims first, so a trailing space cannot yield an empty word: "성남시 분당구 " gives "분당구", and text
// without a space comes back whole.
std::string_view last_word(std::string_view text) {
  text = util::trim_space(text);
  auto space = text.find_last_of(' ');
  return space == std::string_view::npos ? text : text.substr(space + 1);
}

bool google_active(const sources::GoogleClient* google) { return google && !google->disabled(); }

// Play app links of `items`, in order, each once, appended to `out` (and `seen`).
void collect_play_links(const EvidenceOptions& options, const std::vector<records::SearchItem>& items,
                        std::vector<std::string>& out, std::unordered_set<std::string>& seen) {
  for (const auto& item : items) {
    if (item.link.empty() || sources::play_app_id(item.link, options.play_base_url).empty()) continue;
    // The set spans calls that share it, so a link is listed once even when a second batch of
    // results is collected into the same output.
    if (seen.insert(item.link).second) out.push_back(item.link);
  }
}

// The candidate homepages. The store's host is read only as app pages: besides play.google.com
// (never fetched anyway) that is also the host a PLAY_BASE_URL setting names.
std::vector<std::string> homepage_candidates(const EvidenceOptions& options, const store::Company& company,
                                             const records::Evidence& ev, const records::PublicMatch* pub,
                                             std::size_t limit) {
  // Asked for without a limit on purpose: the store's links are removed before the cut below.
  // Cutting first would let store links use up places and leave fewer homepages than the limit
  // allows.
  auto urls = analysis::candidate_urls(company, ev, pub, std::numeric_limits<std::size_t>::max());
  const std::string store = analysis::domain_of(options.play_base_url);
  if (!store.empty())
    std::erase_if(urls, [&](const std::string& u) {
      return analysis::hosts::domain_in(analysis::domain_of(u), store);
    });
  if (urls.size() > limit) urls.resize(limit);
  return urls;
}

}  // namespace

namespace detail {

std::string google_query(const store::Company& company) {
  std::string query;
  // A masked representative such as "김**" would be a useless search term, so it counts as missing
  // and the region narrows the query instead.
  if (!company.ceo.empty() && company.ceo.find('*') == std::string::npos) {
    query = company.name + " " + analysis::norm_person(company.ceo);
  } else {
    const auto address = analysis::parse_address(company.address);
    // The last word of the district is preferred, then the province. When the address gives
    // neither, the query is the name plus a space, which the final trim removes.
    std::string region = !address.sigungu.empty() ? std::string(last_word(address.sigungu)) : address.sido;
    query = company.name + " " + region;
  }
  return std::string(util::trim_space(query));
}

std::vector<std::string> play_urls(const EvidenceOptions& options, sources::GoogleClient* google,
                                   const store::Company& company, records::Evidence& evidence) {
  std::vector<std::string> links;
  std::unordered_set<std::string> seen;
  collect_play_links(options, evidence.web, links, seen);

  // The extra search is spent only when the results at hand hold no app link, the setting allows
  // it and the business looks like an app business. The cheap conditions stand first.
  if (links.empty() && options.play_search && google_active(google) &&
      analysis::is_app_business(company.business, company.name)) {
    const std::string query = company.name + " site:" + std::string(analysis::hosts::kPlayHost);
    std::vector<records::SearchItem> found;
    for (auto& item : google->search(query, kGoogleResults)) {
      // A result must both concern the company and carry an app link before it counts as evidence;
      // the others are dropped here.
      if (!pipeline::detail::relevant(options.noise_domains, company, item)) continue;
      if (item.link.empty() || sources::play_app_id(item.link, options.play_base_url).empty()) continue;
      found.push_back(std::move(item));
    }
    collect_play_links(options, found, links, seen);
    // The items are moved away only after their links have been copied out above; swapping the two
    // steps would collect from emptied items.
    evidence.web.insert(evidence.web.end(), std::make_move_iterator(found.begin()),
                        std::make_move_iterator(found.end()));
  }

  if (links.size() > kMaxPlayPages) links.resize(kMaxPlayPages);
  return links;
}

}  // namespace detail

records::Evidence add_google(const EvidenceOptions& options, sources::GoogleClient* google,
                             const store::Company& company, records::Evidence evidence) {
  if (!google_active(google)) return evidence;

  // Asked of this search itself: with several workers the shared call counter may rise through
  // another company's search.
  bool spent = false;
  auto results = google->search(detail::google_query(company), kGoogleResults, spent);

  // Links are compared in normalized form, so two spellings of one address count as one. Items
  // without a link cannot be compared and are judged by relevance alone.
  std::unordered_set<std::string> seen;
  for (const auto& item : evidence.web)
    if (!item.link.empty()) seen.insert(analysis::norm_url(item.link));

  int taken = 0;
  for (auto& item : results) {
    if (!item.link.empty() && seen.contains(analysis::norm_url(item.link))) continue;
    if (!pipeline::detail::relevant(options.noise_domains, company, item)) continue;
    // Recorded before the item is moved, since its link is no longer usable afterwards. It also
    // stops a repeat within the Google results themselves.
    if (!item.link.empty()) seen.insert(analysis::norm_url(item.link));
    evidence.web.push_back(std::move(item));
    ++taken;
  }
  evidence.google_n = taken;
  evidence.google_done = spent;
  return evidence;
}

records::Evidence gather_evidence(const EvidenceOptions& options, sources::NaverClient& naver,
                                  sources::Fetcher& fetcher, store::LockedReader& con_reader,
                                  const store::Company& company, const SearchResult* cached,
                                  sources::GoogleClient* google) {
  records::Evidence ev;
  // A cached result with neither web nor local items is treated like no result, and the company is
  // searched again.
  if (cached && (!cached->web.empty() || !cached->local.empty())) {
    ev.web = cached->web;
    ev.local = cached->local;
  } else {
    SearchResult found = search_company(naver, options.noise_domains, company);
    ev.web = std::move(found.web);
    ev.local = std::move(found.local);
  }

  ev = add_google(options, google, company, std::move(ev));

  ev.public_match =
      con_reader.locked([&](SQLite::Database& db) { return sources::match_company(db, company); });

  // Clamped before the cast: a negative setting converted to an unsigned size would become a huge
  // limit instead of none.
  const std::size_t limit = static_cast<std::size_t>(std::max(0, options.max_pages));
  std::vector<records::PageRecord> pages;
  const records::PublicMatch* pub = ev.public_match ? &*ev.public_match : nullptr;
  // The limit caps the candidates, while the size test below holds back contact pages only. With
  // limit 3 and a contact page wanted each time, the count goes 1, 2, then 3, 4, and the third
  // homepage makes 5 without its contact page.
  for (const auto& url : homepage_candidates(options, company, ev, pub, limit)) {
    pages.push_back(fetcher.fetch(url));
    const records::PageRecord& page = pages.back();
    // A home page without a number often names its contact page; read it while the page budget lasts.
    if (page.ok && !page.contact_link.empty() && analysis::find_phones(page.snippet).empty() &&
        pages.size() <= limit) {
      // Copied because `page` refers into `pages`, and the push_back below may reallocate the
      // vector. Do not use `page` after it.
      std::string contact = page.contact_link;
      pages.push_back(fetcher.fetch(contact));
    }
  }

  if (options.play_enabled) {
    // App pages are read on top of the page limit. This call may also append search results to
    // `ev.web`.
    for (const auto& url : detail::play_urls(options, google, company, ev))
      pages.push_back(sources::fetch_play(fetcher, url, options.play_base_url));
  }

  ev.pages = std::move(pages);
  return ev;
}

}  // namespace telvane::pipeline
