#pragma once
// Records the search tests build again and again: a ledger company and a web result.
#include <string>
#include <utility>

#include "analysis/normalize.h"
#include "records/search_item.h"
#include "store/db.h"

namespace telvane::testing_search {

// A ledger company with its compared forms filled in as the import would.
inline store::Company company(std::string name, std::string ceo, std::string address, std::string bizno = "") {
  store::Company c;
  c.name = std::move(name);
  c.name_norm = analysis::norm_name(c.name);
  c.ceo = std::move(ceo);
  c.ceo_norm = analysis::norm_person(c.ceo);
  c.address = std::move(address);
  c.bizno = std::move(bizno);
  return c;
}

inline records::SearchItem web_item(std::string title, std::string link, std::string description) {
  records::SearchItem i;
  i.title = std::move(title);
  i.link = std::move(link);
  i.description = std::move(description);
  return i;
}

}  // namespace telvane::testing_search
