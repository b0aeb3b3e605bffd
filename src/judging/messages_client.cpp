/*
 * Serializes a message body, posts it and hands back the parsed JSON object. Both create overloads
 * and ask end in send_text, whose single loop either returns, throws, or sleeps on the injected
 * clock and tries again. A service answer with a bad status becomes an ApiError, while a missing
 * answer stays a TransportError.
 */
#include "judging/messages_client.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <nlohmann/json.hpp>

#include "sources/http.h"
#include "util/log.h"

namespace telvane::judging {

namespace {

// Pauses never grow beyond this, whatever the service asks for.
constexpr double kMaxPause = 60.0;

std::string trim_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Other statuses, such as 400 or 401, would fail the same way again, so they end the call at once.
bool retryable(int status) { return status == 429 || status >= 500; }

// The retry-after header in seconds, when it is a plain number.
std::optional<double> retry_after(const sources::HttpResponse& r) {
  auto v = r.headers.get("retry-after");
  if (!v || v->empty()) return std::nullopt;
  // strtod leaves end at the start when it reads no number, so a header in date form counts as
  // absent and the caller falls back to backoff().
  char* end = nullptr;
  double s = std::strtod(v->c_str(), &end);
  if (end == v->c_str() || s < 0) return std::nullopt;
  return std::min(s, kMaxPause);
}

// Reads the nested "error" object field by field, so a body of another shape cannot throw here.
// For an HTML page the type stays empty and the first 300 bytes of the body become the message.
ApiError error_of(const sources::HttpResponse& r) {
  std::string type, message;
  nlohmann::json j;
  if (r.parse_json(j) && j.is_object()) {
    auto e = j.find("error");
    if (e != j.end() && e->is_object()) {
      if (auto t = e->find("type"); t != e->end() && t->is_string()) type = t->get<std::string>();
      if (auto m = e->find("message"); m != e->end() && m->is_string()) message = m->get<std::string>();
    }
  }
  if (message.empty()) message = r.body.substr(0, 300);
  return ApiError(r.status, type, message);
}

}  // namespace

ApiError::ApiError(int status, std::string type, std::string message)
    : std::runtime_error("HTTP " + std::to_string(status) + ": " + message),
      status_(status),
      type_(std::move(type)),
      message_(std::move(message)) {}

MessagesClient::MessagesClient(MessagesClientOptions options, util::Clock& clock)
    : options_(std::move(options)), clock_(clock) {
  options_.base_url = trim_slashes(options_.base_url);
  sources::HttpClientOptions http;
  http.timeout = options_.timeout;
  http_ = std::make_unique<sources::HttpClient>(std::move(http));
}

MessagesClient::~MessagesClient() = default;

// Doubles from one second: retries 1 to 4 give 1, 2, 4 and 8 seconds, and retry 5 stays at 8. Zero
// or a negative number counts as the first retry, which keeps the shift count from going below
// zero.
double MessagesClient::backoff(int retry) { return std::min(8.0, 1.0 * (1 << std::max(0, retry - 1))); }

nlohmann::json MessagesClient::create(const nlohmann::json& body) {
  // The replace handler swaps invalid UTF-8 for a replacement character; the default handler would
  // throw and lose the whole request.
  return send_text(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

nlohmann::json MessagesClient::create(const nlohmann::ordered_json& body) {
  return send_text(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

nlohmann::json MessagesClient::send_text(const std::string& text) {
  for (int attempt = 0;; ++attempt) {
    auto req = sources::HttpRequest::post(options_.base_url + "/v1/messages", text, "application/json",
                                          options_.timeout);
    req.headers.set("x-api-key", options_.api_key);
    req.headers.set("anthropic-version", ANTHROPIC_VERSION);
    // attempt starts at 0, so with max_retries = 4 the last one is attempt 4, the fifth request
    // sent.
    const bool last = attempt >= options_.max_retries;
    try {
      sources::HttpResponse r = http_->send(req);
      if (r.status >= 200 && r.status < 300) {
        nlohmann::json answer;
        // ApiError is no TransportError, so the handler below does not catch it: a success status
        // with an unreadable body is not retried.
        if (!r.parse_json(answer) || !answer.is_object())
          throw ApiError(r.status, "", "응답이 JSON 객체가 아님");
        return answer;
      }
      if (last || !retryable(r.status)) throw error_of(r);
      double pause = retry_after(r).value_or(backoff(attempt + 1));
      util::log_message(util::LogLevel::warning,
                        fmt::format("Claude API HTTP {} - {:.1f}초 뒤 다시 시도", r.status, pause),
                        util::LogChannel::llm);
      clock_.sleep(pause);
    } catch (const sources::TransportError& e) {
      if (last) throw;
      double pause = backoff(attempt + 1);
      util::log_message(util::LogLevel::warning,
                        fmt::format("Claude API 접속 실패({}) - {:.1f}초 뒤 다시 시도", e.kind(), pause),
                        util::LogChannel::llm);
      clock_.sleep(pause);
    }
  }
}

std::string MessagesClient::ask(const std::string& model, const std::string& user_text, int max_tokens) {
  nlohmann::json body = {{"model", model},
                         {"max_tokens", max_tokens},
                         {"messages", nlohmann::json::array({{{"role", "user"}, {"content", user_text}}})}};
  const nlohmann::json answer = create(body);
  std::string text;
  // Blocks without a string "text" are passed over, and an answer without a content array gives an
  // empty string instead of an exception.
  if (auto content = answer.find("content"); content != answer.end() && content->is_array())
    for (const auto& block : *content)
      if (block.is_object())
        if (auto t = block.find("text"); t != block.end() && t->is_string()) text += t->get<std::string>();
  return text;
}

}  // namespace telvane::judging
