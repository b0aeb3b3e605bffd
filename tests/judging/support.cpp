/*
 * Builds the evidence and company records of the judging tests from plain strings. The item and
 * page builders only move their arguments into place and set the marks that tell the kinds of
 * record apart, leaving the rest at its defaults. The company builder goes one step further and
 * passes its record through the engine's own reduction.
 */
#include "support.h"

#include "judging/engine.h"

namespace telvane::testing {

records::SearchItem web_item(std::string title, std::string link, std::string description, bool google) {
  records::SearchItem it;
  it.title = std::move(title);
  it.link = std::move(link);
  it.description = std::move(description);
  it.kind = "web";
  // The source is named only for Google items; otherwise src keeps its default.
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

// Only the address and the reason are filled in; text and status keep their defaults.
records::PageRecord failed_page(std::string url, std::string reason) {
  records::PageRecord p;
  p.url = std::move(url);
  p.ok = false;
  p.reason = std::move(reason);
  return p;
}

records::PageRecord play_page(std::string url, std::string snippet, std::string developer_meta) {
  records::PageRecord p;
  p.url = std::move(url);
  p.ok = true;
  p.snippet = std::move(snippet);
  // The developer's details go into meta, apart from the page text; the play flag marks the record
  // as a store page.
  p.meta = std::move(developer_meta);
  p.play = true;
  return p;
}

records::ReducedCompany company(std::string name, std::string ceo, std::string address, std::string business,
                                std::string bizno) {
  records::ReducedCompany c;
  c.name = std::move(name);
  c.ceo = std::move(ceo);
  c.address = std::move(address);
  c.business = std::move(business);
  c.bizno = std::move(bizno);
  // Tests thus get the same prepared form of a company that judging::reduce_company makes, without
  // working out its derived fields by hand.
  return judging::reduce_company(c);
}

}  // namespace telvane::testing
