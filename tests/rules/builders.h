/*
 * Builds search items, page records and reduced companies from a few strings, so a rules test
 * states only the values it depends on. Each builder fills the remaining fields the way that kind
 * of record needs them. The functions are inline because the header may be included in several
 * test sources.
 */
#pragma once
// Small builders for evidence records and companies used across the rules tests.
#include <string>

#include "analysis/normalize.h"
#include "records/evidence.h"
#include "records/judging.h"

namespace telvane::rules_test {

inline records::SearchItem web(std::string title, std::string description, std::string link) {
  records::SearchItem item;
  item.title = std::move(title);
  item.description = std::move(description);
  item.link = std::move(link);
  return item;
}

inline records::SearchItem local(std::string title, std::string link, std::string road_address) {
  records::SearchItem item;
  item.kind = "local";
  item.title = std::move(title);
  item.link = std::move(link);
  item.description = "";
  item.category = "";
  // Present but empty, unlike in web(), where the optional address stays unset.
  item.address = "";
  item.road_address = std::move(road_address);
  return item;
}

inline records::PageRecord page(std::string url, std::string snippet, std::string title = "", bool ok = true) {
  records::PageRecord p;
  p.url = std::move(url);
  p.ok = ok;
  p.snippet = std::move(snippet);
  p.title = std::move(title);
  // A fetched page has an empty meta, while a failed one leaves meta alone and carries a reason
  // and status 404.
  if (ok) {
    p.status = 200;
    p.meta = "";
  } else {
    p.reason = "HTTP 404";
    p.status = 404;
  }
  return p;
}

inline records::PageRecord play_page(std::string app_id, std::string developer, std::string snippet) {
  records::PageRecord p;
  p.url = "https://play.google.com/store/apps/details?id=" + app_id + "&hl=ko&gl=KR";
  p.ok = true;
  // status is left unset for a Play page.
  p.play = true;
  p.title = "앱";
  p.meta = "개발자: " + developer;
  p.snippet = std::move(snippet);
  return p;
}

inline records::ReducedCompany company(std::string name, std::string ceo = "", std::string address = "",
                                       std::string bizno = "", std::string business = "") {
  records::ReducedCompany c;
  c.name = std::move(name);
  // Normalizes c.name, not the parameter, which has already been moved from.
  c.name_norm = analysis::norm_name(c.name);
  c.ceo = std::move(ceo);
  c.ceo_norm = analysis::norm_person(c.ceo);
  c.address = std::move(address);
  c.bizno = std::move(bizno);
  c.business = std::move(business);
  return c;
}

}  // namespace telvane::rules_test
