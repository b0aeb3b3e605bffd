#pragma once
// Evidence records and companies built in a line, for the tests of the rules, the judge and
// the search.
#include <optional>
#include <string>

#include "records/evidence.h"
#include "records/judging.h"
#include "records/search_item.h"
#include "store/db.h"

namespace telvane::kit {

// A web search result; `google` marks it as found through Google rather than Naver.
records::SearchItem web_item(std::string title, std::string link, std::string description = "",
                             bool google = false);
// A Naver local (place) result.
records::SearchItem local_item(std::string title, std::string link, std::string category, std::string address,
                               std::string road_address);

// A page fetched with status 200.
records::PageRecord page(std::string url, std::string snippet, std::string title = "", std::string meta = "");
// A page that could not be fetched, with the reason the fetcher gives.
records::PageRecord failed_page(std::string url, std::string reason,
                                std::optional<int> status = std::nullopt);
// A Google Play page as fetched: the developer block is in `developer_meta`.
records::PageRecord play_page(std::string url, std::string snippet, std::string developer_meta);
// The Play page of app `app_id`, published by `developer` ("개발자: …" in the page's meta).
records::PageRecord play_app_page(const std::string& app_id, const std::string& developer,
                                  std::string snippet);

// The company as the judge sees it, with its compared forms.
records::ReducedCompany company(std::string name, std::string ceo = "", std::string address = "",
                                std::string business = "", std::string bizno = "");
// A ledger company with its compared forms filled in as the import would.
store::Company ledger_company(std::string name, std::string ceo, std::string address, std::string bizno = "");
// An AI result that found `phone` in the homepage footer beside the name, representative and address.
records::AiResult homepage_ai(records::MatchGrade match, std::string phone, std::string homepage);

}  // namespace telvane::kit
