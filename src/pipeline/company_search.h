#pragma once
// The Naver search of one company, with the relevance filter that keeps only results that
// really speak of that company.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/search_item.h"
#include "store/db.h"

namespace telvane::sources {
class NaverClient;
}

namespace telvane::pipeline {

// The relevant web and local results of one company.
struct SearchResult {
  std::vector<records::SearchItem> web;
  std::vector<records::SearchItem> local;
};

// Company id -> the light check's search result of this run, read by the detail check.
using SearchCache = std::map<std::int64_t, SearchResult>;

// Web searches fail loudly (the caller decides what it costs); a failed local search only
// leaves `local` empty. Results on a site of `noise_domains` (NOISE_DOMAINS) are dropped.
SearchResult search_company(sources::NaverClient& naver, const std::vector<std::string>& noise_domains,
                            const store::Company& company);

namespace detail {
// The web queries of a company, in search order.
std::vector<std::string> queries(const store::Company& company);
// The local query: the name and, when known, the last word of the city/district.
std::string local_query(const store::Company& company);
// Whether a result item speaks of the company.
bool relevant(const std::vector<std::string>& noise_domains, const store::Company& company,
              const records::SearchItem& item);
}  // namespace detail

}  // namespace telvane::pipeline
