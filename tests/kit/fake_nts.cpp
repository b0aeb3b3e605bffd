/*
 * Answers business-status POSTs from a table that the test fills. set_status writes the table on
 * the test's thread and answer_status reads it on the server's threads, both under table_mutex_.
 * The key check is just another route, which goes ahead of the status route because it is added
 * later.
 */
#include "fake_nts.h"

#include <nlohmann/json.hpp>

namespace telvane::kit {

FakeNts::FakeNts() : FakeNts(Options{}) {}

FakeNts::FakeNts(Options options) : FakeService(std::move(options)) {
  route("POST", kNtsStatusPath, [this](const RecordedRequest& r) { return answer_status(r); });
}

void FakeNts::set_status(const std::string& b_no, NtsEntry entry) {
  std::lock_guard lock(table_mutex_);
  table_[b_no] = std::move(entry);
}

// The newest route is tried first, so a wrong or absent key gets its 401 before the status route
// is reached; the right key fails the matcher and falls through.
void FakeNts::require_key(const std::string& service_key) {
  route_if(
      "*", "*", [service_key](const RecordedRequest& r) { return r.param("serviceKey") != service_key; },
      [](const RecordedRequest&) {
        return Reply::json(R"({"code":-4,"msg":"등록되지 않은 인증키 입니다."})", 401);
      });
}

std::vector<std::string> FakeNts::numbers_of(const RecordedRequest& r) {
  std::vector<std::string> out;
  auto body = nlohmann::json::parse(r.body, nullptr, false);
  if (!body.is_object() || !body.contains("b_no") || !body["b_no"].is_array()) return out;
  for (const auto& n : body["b_no"])
    if (n.is_string()) out.push_back(n.get<std::string>());
  return out;
}

Reply FakeNts::answer_status(const RecordedRequest& r) {
  // numbers_of returns an empty list for a malformed body and an empty b_no alike, so the shape is
  // tested here to tell a 400 from an answer with no entries.
  auto body = nlohmann::json::parse(r.body, nullptr, false);
  if (!body.is_object() || !body.contains("b_no") || !body["b_no"].is_array())
    return Reply::json(R"({"status_code":"BAD_JSON_REQUEST"})", 400);
  nlohmann::json data = nlohmann::json::array();
  std::lock_guard lock(table_mutex_);
  for (const auto& n : numbers_of(r)) {
    auto it = table_.find(n);
    if (it == table_.end()) {
      data.push_back({{"b_no", n},
                      {"b_stt", ""},
                      {"b_stt_cd", ""},
                      {"tax_type", "국세청에 등록되지 않은 사업자등록번호입니다."},
                      {"end_dt", ""}});
    } else {
      data.push_back({{"b_no", n},
                      {"b_stt", it->second.b_stt},
                      {"b_stt_cd", ""},
                      {"tax_type", it->second.tax_type},
                      {"end_dt", it->second.end_dt}});
    }
  }
  // Braced lists evaluate left to right, so both sizes are read before data is moved. One known
  // and one unknown number give 2 and 2.
  nlohmann::json answer = {{"request_cnt", data.size()},
                           {"match_cnt", data.size()},
                           {"status_code", "OK"},
                           {"data", std::move(data)}};
  return Reply::json(answer.dump());
}

}  // namespace telvane::kit
