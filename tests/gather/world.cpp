/*
 * Provides the ledger and the fake services that gathering tests run against. Ledger writes rows
 * straight into a temporary database with SQL and reads companies back as the store's own type,
 * while World points the configuration and the Google client at local fakes. The free functions
 * build the pages and search answers those fakes can serve. After a run, World turns the recorded
 * requests and pages into simple lists and counts for comparison.
 */
#include "world.h"

#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "analysis/normalize.h"

namespace telvane::testing {

// The writing connection is opened first, in the initialiser list, and the locked reader is
// created on the same path only afterwards.
Ledger::Ledger() : path_(dir_.path() / "data" / "companies.db"), writer_(store::connect(path_)) {
  reader_ = std::make_unique<pipeline::LockedReader>(path_);
}

// The name and representative are stored twice, as given and normalised by the program's own
// functions, so lookups on the normalised columns behave as they would for real rows. The returned
// id is the key for company and add_bad_number.
std::int64_t Ledger::add_company(const std::string& name, const std::string& ceo, const std::string& address,
                                 const std::string& business, const std::string& phone,
                                 const std::string& homepage) {
  SQLite::Statement q(
      writer_,
      "INSERT INTO companies (name, name_norm, ceo, ceo_norm, business, address, first_seen, "
      "next_check, phone, homepage) VALUES (?, ?, ?, ?, ?, ?, '2026-01-01', '2026-01-01', ?, ?)");
  q.bind(1, name);
  q.bind(2, analysis::norm_name(name));
  q.bind(3, ceo);
  q.bind(4, analysis::norm_person(ceo));
  q.bind(5, business);
  q.bind(6, address);
  q.bind(7, phone);
  q.bind(8, homepage);
  q.exec();
  return writer_.getLastInsertRowid();
}

// Only the normalised form of the representative is stored here. The registration number and
// e-mail are fixed empty in the SQL, so the six bound values skip those columns; a change to the
// column list must keep the bind numbers in step.
void Ledger::add_public(const std::string& name, const std::string& ceo, const std::string& phone,
                        const std::string& domain, const std::string& address) {
  SQLite::Statement q(
      writer_,
      "INSERT INTO public_biz (name, name_norm, ceo_norm, bizno, phone, email, domain, address, "
      "biz_status, source_file) VALUES (?, ?, ?, '', ?, '', ?, ?, '통신판매업 신고', 'test')");
  q.bind(1, name);
  q.bind(2, analysis::norm_name(name));
  q.bind(3, analysis::norm_person(ceo));
  q.bind(4, phone);
  q.bind(5, domain);
  q.bind(6, address);
  q.exec();
}

void Ledger::add_bad_number(std::int64_t company_id, const std::string& number) {
  SQLite::Statement q(
      writer_,
      "INSERT INTO bad_numbers (company_id, number, reason, added) VALUES (?, ?, '없는 번호', '2026-01-01')");
  q.bind(1, company_id);
  q.bind(2, number);
  q.exec();
}

// Reads through the writing connection and throws for an unknown id, so a wrong id in a test is
// not mistaken for an empty company.
store::Company Ledger::company(std::int64_t id) {
  SQLite::Statement q(writer_, "SELECT * FROM companies WHERE id = ?");
  q.bind(1, id);
  if (!q.executeStep()) throw std::runtime_error("no such company");
  return store::company_from_row(q);
}

// Lines are inserted as they are, without escaping, so markup in a line becomes part of the page.
// An empty contact address leaves the link out.
std::string html_page(const std::string& title, const std::vector<std::string>& lines,
                      const std::string& contact_href) {
  std::string body = "<html><head><title>" + title + "</title></head><body>";
  for (const auto& line : lines) body += "<p>" + line + "</p>";
  if (!contact_href.empty()) body += "<a href=\"" + contact_href + "\">회사소개</a>";
  body += "</body></html>";
  return body;
}

records::SearchItem web_item(std::string title, std::string link, std::string description) {
  records::SearchItem item;
  item.title = std::move(title);
  item.link = std::move(link);
  item.description = std::move(description);
  return item;
}

std::string serper_answer(const std::vector<Organic>& organic) {
  // Declared as an array so that no results serialise as an empty list instead of null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& o : organic)
    list.push_back({{"title", o.title}, {"link", o.link}, {"snippet", o.snippet}});
  return nlohmann::json{{"searchParameters", nlohmann::json::object()}, {"organic", list}}.dump();
}

// The fakes' addresses are known only at run time, so they are put into the configuration and the
// client here instead of being constants.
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

// Requests for robots.txt are not page visits: with 4 requests of which 1 is for robots.txt, the
// answer is 3.
std::size_t World::page_requests(const kit::FakeWebSite& site) const {
  return site.count() - site.count("/robots.txt");
}

}  // namespace telvane::testing
