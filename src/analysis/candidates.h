#pragma once
// Which URLs are opened as candidate homepages, and the URL tests that keep news, directory,
// blog, map and file links out of the fetch queue.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "records/evidence.h"
#include "store/company.h"

namespace telvane::analysis {

bool is_news(std::string_view url);
// Google intermediate link, never-fetch site, news, a file download.
bool is_no_fetch(std::string_view url);
// The domain is on the noise list (entries lower-cased, the domain and its subdomains).
bool is_noise(const std::vector<std::string>& noise_domains, std::string_view url);

// Rank of a web result as a homepage candidate.
int url_score(std::string_view name_norm, const records::SearchItem& item);

// Public homepage, ledger homepage, local links, then web links best-first with one per new
// domain before the rest; never-fetch sites and repeats left out; at most `limit`.
std::vector<std::string> candidate_urls(const store::Company& company, const records::Evidence& ev,
                                        const records::PublicMatch* public_match, std::size_t limit);

// True when "{business} {name}" suggests an app business (worth a Google Play search).
bool is_app_business(std::string_view business, std::string_view name);

namespace detail {
// A Google search intermediate link: http(s), a google.<tld> host (optionally www.), path /goto...
bool is_google_goto(std::string_view url);
}  // namespace detail

}  // namespace telvane::analysis
