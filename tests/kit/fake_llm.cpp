/*
 * Answers Messages API calls with replies that a test builds through the static functions and
 * queues with script(). Tool calls and text answers share one message envelope, and errors have
 * their own shape. Each request passes through dispatch, which can refuse it for its temperature
 * setting before the scripted replies are reached.
 */
#include "fake_llm.h"

#include <fmt/core.h>

namespace telvane::kit {

namespace {

nlohmann::json usage_json(const LlmUsage& u) {
  return {{"input_tokens", u.input},
          {"output_tokens", u.output},
          {"cache_read_input_tokens", u.cache_read},
          {"cache_creation_input_tokens", u.cache_write}};
}

nlohmann::json message(nlohmann::json content, const std::string& stop_reason, const LlmUsage& usage) {
  return {{"id", "msg_fake"},
          {"type", "message"},
          {"role", "assistant"},
          {"model", "fake-model"},
          {"content", std::move(content)},
          {"stop_reason", stop_reason},
          {"usage", usage_json(usage)}};
}

}  // namespace

// A test that forgets its script gets a 500 saying so.
FakeLlm::FakeLlm() { answer("POST", "/v1/messages", error(500, "api_error", "no script")); }

Reply FakeLlm::tool_call(const nlohmann::json& input, LlmUsage usage) {
  nlohmann::json content = nlohmann::json::array(
      {{{"type", "tool_use"}, {"id", "toolu_fake"}, {"name", "report_contact"}, {"input", input}}});
  return Reply::json(message(std::move(content), "tool_use", usage).dump());
}

Reply FakeLlm::text_answer(const std::string& text, const std::string& stop_reason, LlmUsage usage) {
  nlohmann::json content = nlohmann::json::array({{{"type", "text"}, {"text", text}}});
  return Reply::json(message(std::move(content), stop_reason, usage).dump());
}

Reply FakeLlm::error(int status, const std::string& type, const std::string& message, double retry_after) {
  nlohmann::json body = {{"type", "error"}, {"error", {{"type", type}, {"message", message}}}};
  Reply r = Reply::json(body.dump(), status);
  // Zero still sends the header; only a negative value leaves it out.
  if (retry_after >= 0) r.headers.emplace_back("retry-after", fmt::format("{}", retry_after));
  return r;
}

void FakeLlm::script(std::vector<Reply> replies) { sequence("POST", "/v1/messages", std::move(replies)); }

void FakeLlm::refuse_temperature() { refuse_temperature_ = true; }

// A refusal returns before FakeService::dispatch, so it uses up no scripted reply: the retry
// without a temperature gets the first one.
Reply FakeLlm::dispatch(const RecordedRequest& request) {
  if (refuse_temperature_ && request.path == "/v1/messages") {
    auto j = nlohmann::json::parse(request.body, nullptr, false);
    // The key's presence decides, whatever its value. A body that does not parse is not an object
    // and goes on to the script.
    if (j.is_object() && j.contains("temperature"))
      return error(400, "invalid_request_error",
                   "temperature: this model does not support the Temperature setting");
  }
  return FakeService::dispatch(request);
}

std::vector<nlohmann::json> FakeLlm::bodies() const {
  std::vector<nlohmann::json> out;
  // Unreadable bodies stay in the list as discarded values, so bodies()[n] belongs to the nth
  // request.
  for (const auto& r : requests("/v1/messages")) out.push_back(nlohmann::json::parse(r.body, nullptr, false));
  return out;
}

// Gives the input object for tool_call. All fields are present, with empty strings for what was
// not found, and excluded is an empty array.
nlohmann::json report(const std::string& match, const std::string& phone, const std::string& mobile,
                      const std::string& homepage, const std::string& evidence_url, const std::string& reason,
                      std::vector<std::string> matched) {
  return {{"matched", matched},   {"match", match},
          {"phone", phone},       {"mobile", mobile},
          {"homepage", homepage}, {"evidence_url", evidence_url},
          {"reason", reason},     {"excluded", nlohmann::json::array()}};
}

}  // namespace telvane::kit
