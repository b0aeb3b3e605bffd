/*
 * Answers Naver web and local searches with bodies built from short item lists. Both kinds go
 * through one envelope that fills in the counts. The constructor gives each path an empty result,
 * and tests then add answers for a query, replies in order or a check of the two key headers.
 */
#include "fake_naver.h"

#include <nlohmann/json.hpp>

namespace telvane::kit {

namespace {
// The counts come from the list itself, so two items give total 2 and display 2. Braced elements
// are evaluated left to right, so items must stay last: moved earlier, it would be empty when
// size() is read.
std::string items_body(nlohmann::json items) {
  nlohmann::json answer = {{"lastBuildDate", "Mon, 01 Jan 2024 00:00:00 +0900"},
                           {"total", items.size()},
                           {"start", 1},
                           {"display", items.size()},
                           {"items", std::move(items)}};
  return answer.dump();
}
}  // namespace

FakeNaver::FakeNaver() : FakeNaver(Options{}) {}

FakeNaver::FakeNaver(Options options) : FakeService(std::move(options)) {
  answer("GET", kNaverWebPath, Reply::json(web_body({})));
  answer("GET", kNaverLocalPath, Reply::json(local_body({})));
}

std::string FakeNaver::web_body(const std::vector<NaverWebItem>& items) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& i : items)
    list.push_back({{"title", i.title}, {"link", i.link}, {"description", i.description}});
  return items_body(std::move(list));
}

// The telephone is blank for every item, so a local result cannot supply a number. The map
// coordinates are fixed and the same for all items.
std::string FakeNaver::local_body(const std::vector<NaverLocalItem>& items) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& i : items)
    list.push_back({{"title", i.title},
                    {"link", i.link},
                    {"category", i.category},
                    {"description", i.description},
                    {"telephone", ""},
                    {"address", i.address},
                    {"roadAddress", i.road_address},
                    {"mapx", "1270000000"},
                    {"mapy", "375000000"}});
  return items_body(std::move(list));
}

void FakeNaver::web_answer(const std::string& query, const std::vector<NaverWebItem>& items) {
  // The body is built at once, so later changes to the caller's items do not affect the answer.
  answer_for_query("GET", kNaverWebPath, "query", query, Reply::json(web_body(items)));
}

void FakeNaver::local_answer(const std::string& query, const std::vector<NaverLocalItem>& items) {
  answer_for_query("GET", kNaverLocalPath, "query", query, Reply::json(local_body(items)));
}

void FakeNaver::web_sequence(std::vector<Reply> replies) {
  sequence("GET", kNaverWebPath, std::move(replies));
}

void FakeNaver::local_sequence(std::vector<Reply> replies) {
  sequence("GET", kNaverLocalPath, std::move(replies));
}

// One wrong header is enough for the 401, and the wildcards apply the check to web and local
// searches alike. Both values are captured by copy because the check runs after this call has
// returned.
void FakeNaver::require_keys(const std::string& client_id, const std::string& client_secret) {
  auto wrong = [client_id, client_secret](const RecordedRequest& r) {
    return r.header("X-NCP-APIGW-API-KEY-ID") != client_id ||
           r.header("X-NCP-APIGW-API-KEY") != client_secret;
  };
  auto refuse = [](const RecordedRequest&) {
    return Reply::json(R"({"errorMessage":"Authentication failed","errorCode":"024"})", 401);
  };
  route_if("*", "*", wrong, refuse);
}

}  // namespace telvane::kit
