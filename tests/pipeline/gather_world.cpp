/*
 * Builds the HTML pages, search answers and loopback set-up that pipeline tests run on. World
 * points the Play settings and the Google client at local fakes, adds companies to a test ledger,
 * and turns the requests the fakes recorded into lists and counts for assertions.
 */
#include "gather_world.h"

#include <nlohmann/json.hpp>

namespace telvane::testing {

std::string html_page(const std::string& title, const std::vector<std::string>& lines,
                      const std::string& contact_href) {
  // Title, lines and link are inserted without escaping, so markup in them becomes part of the
  // page.
  std::string body = "<html><head><title>" + title + "</title></head><body>";
  for (const auto& line : lines) body += "<p>" + line + "</p>";
  if (!contact_href.empty()) body += "<a href=\"" + contact_href + "\">회사소개</a>";
  body += "</body></html>";
  return body;
}

std::string serper_answer(const std::vector<Organic>& organic) {
  nlohmann::json list = nlohmann::json::array();
  // An empty list still gives an organic array, just with nothing in it.
  for (const auto& o : organic)
    list.push_back({{"title", o.title}, {"link", o.link}, {"snippet", o.snippet}});
  return nlohmann::json{{"searchParameters", nlohmann::json::object()}, {"organic", list}}.dump();
}

World::World() {
  cfg.play_base_url = play_fake.base_url();
  cfg.max_pages_per_company = 3;
  cfg.play_enabled = true;
  cfg.play_search = true;
  google =
      std::make_unique<sources::GoogleClient>("key", 100, 5, 5, false, 35, google_fake.base_url(), clock);
}

store::Company World::company(const std::string& business) {
  const auto id = ledger.add_company("가나다소프트", "홍길동", "서울특별시 강남구 테헤란로 1", business);
  return ledger.company(id);
}

std::vector<std::string> World::page_urls(const std::vector<records::PageRecord>& pages) const {
  std::vector<std::string> out;
  for (const auto& p : pages) out.push_back(p.url);
  return out;
}

std::vector<std::string> World::google_queries() const {
  std::vector<std::string> out;
  for (const auto& r : google_fake.requests(kit::kGoogleSearchPath))
    out.push_back(kit::FakeGoogle::query_of(r));
  return out;
}

// Fetches of robots.txt are subtracted, so 3 requests with one for robots.txt count as 2.
std::size_t World::page_requests(const kit::FakeWebSite& site) const {
  return site.count() - site.count("/robots.txt");
}

}  // namespace telvane::testing
