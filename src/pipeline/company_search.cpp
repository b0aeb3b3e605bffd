/*
 * Builds search queries from a company's name, representative and district, and filters what Naver
 * returns. Web results are pooled over the queries, with each normalized link considered once,
 * while the local search runs afterwards with a query of its own. Both kinds pass through the same
 * relevance test, which is stricter for local entries. Names are compared in normalized form on
 * both sides.
 */
#include "pipeline/company_search.h"

#include <exception>
#include <string_view>
#include <unordered_set>

#include "analysis/normalize.h"
#include "sources/naver.h"
#include "util/log.h"

namespace telvane::pipeline {

namespace {

constexpr int kWebDisplay = 10;
constexpr int kLocalDisplay = 5;

// Trailing spaces are skipped before the word is cut, so "수원시 팔달구 " gives "팔달구"; blank text gives
// an empty string.
std::string last_word(std::string_view text) {
  auto end = text.find_last_not_of(' ');
  if (end == std::string_view::npos) return {};
  auto start = text.find_last_of(' ', end);
  start = start == std::string_view::npos ? 0 : start + 1;
  return std::string(text.substr(start, end - start + 1));
}

bool on_noise_domain(const std::vector<std::string>& noise_domains, const std::string& link) {
  if (noise_domains.empty() || link.empty()) return false;
  std::string host = analysis::domain_of(link);
  if (host.empty()) return false;
  for (const auto& noise : noise_domains) {
    if (noise.empty()) continue;
    if (host == noise) return true;
    // A subdomain matches only at a dot: for the entry "x.kr", the host "m.x.kr" has a dot at
    // index 6 - 4 - 1 = 1 and matches, while "mmx.kr" has a letter there and does not. The size
    // test keeps that index from wrapping below zero.
    if (host.size() > noise.size() && host.compare(host.size() - noise.size(), noise.size(), noise) == 0 &&
        host[host.size() - noise.size() - 1] == '.')
      return true;
  }
  return false;
}

std::string compared_name(const store::Company& company) {
  return company.name_norm.empty() ? analysis::norm_name(company.name) : company.name_norm;
}

}  // namespace

namespace detail {

std::vector<std::string> queries(const store::Company& company) {
  auto address = analysis::parse_address(company.address);
  std::string region = !address.sigungu.empty() ? last_word(address.sigungu) : address.sido;
  std::vector<std::string> out;
  // A representative containing '*' is masked and would be useless as a search word, so that query
  // is left out. The bare name is searched only when neither representative nor region is usable.
  if (!company.ceo.empty() && company.ceo.find('*') == std::string::npos)
    out.push_back(company.name + " " + analysis::norm_person(company.ceo));
  if (!region.empty()) out.push_back(company.name + " " + region);
  if (out.empty()) out.push_back(company.name);
  return out;
}

std::string local_query(const store::Company& company) {
  auto address = analysis::parse_address(company.address);
  std::string district = last_word(address.sigungu);
  return district.empty() ? company.name : company.name + " " + district;
}

bool relevant(const std::vector<std::string>& noise_domains, const store::Company& company,
              const records::SearchItem& item) {
  if (on_noise_domain(noise_domains, item.link)) return false;
  const std::string name = compared_name(company);
  // find() with an empty name succeeds at position 0, so without this line a nameless company
  // would accept any web result.
  if (name.empty()) return false;
  // A local entry needs the name in its title and an address that scores at least 1 against the
  // company's; the road address is used first, the other one when it is absent or empty.
  if (item.kind == "local") {
    if (analysis::norm_name(item.title).find(name) == std::string::npos) return false;
    const std::string& road = item.road_address.value_or(std::string());
    const std::string& place = road.empty() ? item.address.value_or(std::string()) : road;
    return analysis::address_match_score(company.address, place) >= 1;
  }
  return analysis::norm_name(item.title + item.description).find(name) != std::string::npos;
}

}  // namespace detail

SearchResult search_company(sources::NaverClient& naver, const std::vector<std::string>& noise_domains,
                            const store::Company& company) {
  SearchResult result;
  std::unordered_set<std::string> kept;
  for (const auto& query : detail::queries(company)) {
    for (auto& item : naver.web(query, kWebDisplay)) {
      std::string key = analysis::norm_url(item.link);
      // The link is recorded before relevance is judged, so the first query that returns it
      // decides, and a later duplicate is not looked at again.
      if (key.empty() || !kept.insert(key).second) continue;
      if (detail::relevant(noise_domains, company, item)) result.web.push_back(std::move(item));
    }
  }

  const std::string local_query = detail::local_query(company);
  try {
    for (auto& item : naver.local(local_query, kLocalDisplay))
      if (detail::relevant(noise_domains, company, item)) result.local.push_back(std::move(item));
  } catch (const std::exception& e) {
    util::log_debug("지역 검색 실패 {}: {}", local_query, e.what());
    // Drops entries added before the exception, so a failure during filtering leaves no partial
    // list.
    result.local.clear();
  }
  return result;
}

}  // namespace telvane::pipeline
