/*
 * Answers Google search and resolve calls from replies a test sets up, on top of the routing in
 * FakeService. The constructor installs an empty result list for searches, and later calls add
 * answers by query, by order or by key.
 */
#include "fake_google.h"

#include <nlohmann/json.hpp>

namespace telvane::kit {

FakeGoogle::FakeGoogle() : FakeGoogle(Options{}) {}

FakeGoogle::FakeGoogle(Options options) : FakeService(std::move(options)) {
  answer("POST", kGoogleSearchPath, Reply::json(R"({"searchParameters":{},"organic":[]})"));
}

// Parses without throwing: a body that is not an object, or has no string "q", gives an empty
// string.
std::string FakeGoogle::query_of(const RecordedRequest& r) {
  auto body = nlohmann::json::parse(r.body, nullptr, false);
  if (!body.is_object() || !body.contains("q") || !body["q"].is_string()) return {};
  return body["q"].get<std::string>();
}

void FakeGoogle::search_answer(const std::string& query, const std::string& json_body) {
  route_if(
      "POST", kGoogleSearchPath, [query](const RecordedRequest& r) { return query_of(r) == query; },
      [json_body](const RecordedRequest&) { return Reply::json(json_body); });
}

void FakeGoogle::search_sequence(std::vector<Reply> replies) {
  sequence("POST", kGoogleSearchPath, std::move(replies));
}

void FakeGoogle::resolve_sequence(std::vector<Reply> replies) {
  sequence("POST", kGoogleResolvePath, std::move(replies));
}

// The wildcards cover search and resolve alike. The key is captured by value because the check
// runs after this call returns.
void FakeGoogle::require_key(const std::string& api_key) {
  route_if(
      "*", "*", [api_key](const RecordedRequest& r) { return r.header("X-API-KEY") != api_key; },
      [](const RecordedRequest&) {
        return Reply::json(R"({"message":"Unauthorized.","statusCode":401})", 401);
      });
}

}  // namespace telvane::kit
