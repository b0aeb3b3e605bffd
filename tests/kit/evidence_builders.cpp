/*
 * Builds search results, fetched pages, companies and AI results from a few strings, so a test
 * states only the fields it is about. The functions share no state, and each returns a fresh
 * record by value. The Play app page is built on the plain Play page, and both company builders
 * derive the compared name forms with the same normalisers from analysis, so a test does not have
 * to supply them.
 */
#include "kit/evidence_builders.h"

#include <utility>

#include "analysis/normalize.h"

namespace telvane::kit {

records::SearchItem web_item(std::string title, std::string link, std::string description, bool google) {
  records::SearchItem it;
  it.title = std::move(title);
  it.link = std::move(link);
  it.description = std::move(description);
  it.kind = "web";
  // For other results src keeps the record's own default.
  if (google) it.src = "google";
  return it;
}

records::SearchItem local_item(std::string title, std::string link, std::string category, std::string address,
                               std::string road_address) {
  records::SearchItem it;
  it.title = std::move(title);
  it.link = std::move(link);
  it.description = "";
  it.category = std::move(category);
  it.address = std::move(address);
  it.road_address = std::move(road_address);
  it.kind = "local";
  return it;
}

// The page text comes before the title, so a two-argument call gives a page with text and no
// title.
records::PageRecord page(std::string url, std::string snippet, std::string title, std::string meta) {
  records::PageRecord p;
  p.url = std::move(url);
  p.ok = true;
  p.status = 200;
  p.title = std::move(title);
  p.snippet = std::move(snippet);
  p.meta = std::move(meta);
  return p;
}

// The status stays empty unless given, which keeps a fetch that got no HTTP answer apart from one
// refused with a code.
records::PageRecord failed_page(std::string url, std::string reason, std::optional<int> status) {
  records::PageRecord p;
  p.url = std::move(url);
  p.ok = false;
  p.reason = std::move(reason);
  p.status = status;
  return p;
}

records::PageRecord play_page(std::string url, std::string snippet, std::string developer_meta) {
  records::PageRecord p;
  p.url = std::move(url);
  p.ok = true;
  p.snippet = std::move(snippet);
  p.meta = std::move(developer_meta);
  p.play = true;
  return p;
}

records::PageRecord play_app_page(const std::string& app_id, const std::string& developer,
                                  std::string snippet) {
  // The id goes into the URL and the developer into meta after the "개발자: " prefix, so callers pass
  // the bare developer name.
  records::PageRecord p =
      play_page("https://play.google.com/store/apps/details?id=" + app_id + "&hl=ko&gl=KR",
                std::move(snippet), "개발자: " + developer);
  p.title = "앱";
  return p;
}

records::ReducedCompany company(std::string name, std::string ceo, std::string address, std::string business,
                                std::string bizno) {
  records::ReducedCompany c;
  c.name = std::move(name);
  // Reads c.name, not the parameter, which has already been moved from. The same order matters for
  // c.ceo below.
  c.name_norm = analysis::norm_name(c.name);
  c.ceo = std::move(ceo);
  c.ceo_norm = analysis::norm_person(c.ceo);
  c.address = std::move(address);
  c.business = std::move(business);
  c.bizno = std::move(bizno);
  return c;
}

store::Company ledger_company(std::string name, std::string ceo, std::string address, std::string bizno) {
  store::Company c;
  c.name = std::move(name);
  c.name_norm = analysis::norm_name(c.name);
  c.ceo = std::move(ceo);
  c.ceo_norm = analysis::norm_person(c.ceo);
  c.address = std::move(address);
  c.bizno = std::move(bizno);
  return c;
}

records::AiResult homepage_ai(records::MatchGrade match, std::string phone, std::string homepage) {
  records::AiResult r;
  r.match = match;
  r.phone = std::move(phone);
  // Copied here and moved only on the next line; swapping the two would leave the homepage with a
  // moved-from string.
  r.homepage = homepage;
  r.evidence_url = std::move(homepage);
  r.reason = "홈페이지 하단에 상호·대표자·주소와 함께 대표전화";
  r.matched = std::vector<std::string>{"상호", "대표자", "주소"};
  return r;
}

}  // namespace telvane::kit
