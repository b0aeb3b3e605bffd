#pragma once
// Evidence gathering for one company of the detail queue: the Naver results (the light check's
// when it left some), a Google search, the public-register match, candidate homepages with
// their contact pages, and Google Play app pages. Runs in a detail worker; never writes.
#include <string>
#include <vector>

#include "pipeline/company_search.h"
#include "records/evidence.h"
#include "store/db.h"

namespace telvane::sources {
class NaverClient;
class Fetcher;
class GoogleClient;
}  // namespace telvane::sources

namespace telvane::store {
class LockedReader;
}

namespace telvane::pipeline {

// What evidence gathering reads of the settings.
struct EvidenceOptions {
  std::vector<std::string> noise_domains;  // NOISE_DOMAINS
  int max_pages = 0;                       // MAX_PAGES_PER_COMPANY
  bool play_enabled = false;               // PLAY_STORE
  bool play_search = false;                // PLAY_SEARCH
  std::string play_base_url;               // PLAY_BASE_URL
};

// `cached` is this run's light-check result for the company (or null); `google` may be null.
// A failed Naver web search leaves here; failed pages are page records with ok = false.
records::Evidence gather_evidence(const EvidenceOptions& options, sources::NaverClient& naver,
                                  sources::Fetcher& fetcher, store::LockedReader& con_reader,
                                  const store::Company& company, const SearchResult* cached,
                                  sources::GoogleClient* google);

// The evidence with the relevant Google results appended to `web`, and google_n / google_done
// set; unchanged without an active client.
records::Evidence add_google(const EvidenceOptions& options, sources::GoogleClient* google,
                             const store::Company& company, records::Evidence evidence);

namespace detail {

// The Google query of a company: the name with the representative, else with the region.
std::string google_query(const store::Company& company);

// At most two Google Play app links for the company. When the results hold none, an app-like
// business may spend one Google search restricted to the store; the Play pages it finds are
// appended to `evidence.web`.
std::vector<std::string> play_urls(const EvidenceOptions& options, sources::GoogleClient* google,
                                   const store::Company& company, records::Evidence& evidence);

}  // namespace detail

}  // namespace telvane::pipeline
