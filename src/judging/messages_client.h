#pragma once
// A small client of the Anthropic Messages API (POST {base}/v1/messages) over our HTTP layer.
// Failed calls that may succeed later (429, 5xx, 529 overloaded, no connection) are retried
// with growing pauses that honour a retry-after header.
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "store/config.h"
#include "util/clock.h"
#include "util/throw_trace.h"

namespace telvane::sources {
class HttpClient;
}

namespace telvane::judging {

inline constexpr const char* ANTHROPIC_VERSION = "2023-06-01";

// The service answered with an error status. what() is "HTTP {status}: {message}", the
// message being the service's own error text (or the start of the body).
class ApiError : public std::runtime_error, public util::ThrowSite {
 public:
  ApiError(int status, std::string type, std::string message);
  int status() const { return status_; }
  const std::string& type() const { return type_; }
  const std::string& message() const { return message_; }

 private:
  int status_;
  std::string type_;
  std::string message_;
};

struct MessagesClientOptions {
  std::string api_key;
  std::string base_url{store::DEFAULT_ANTHROPIC_BASE_URL};
  double timeout = 120;  // seconds per attempt
  int max_retries = 4;   // attempts after the first
};

class MessagesClient {
 public:
  explicit MessagesClient(MessagesClientOptions options, util::Clock& clock = util::clock());
  ~MessagesClient();
  MessagesClient(const MessagesClient&) = delete;
  MessagesClient& operator=(const MessagesClient&) = delete;

  // Sends one request body; answers the service's JSON answer. Throws ApiError for an error
  // status and sources::TransportError when no answer came, both after the retries.
  nlohmann::json create(const nlohmann::json& body);
  // Same, sending the keys in the body's own order.
  nlohmann::json create(const nlohmann::ordered_json& body);

  // One plain user message; answers the text of all answer blocks joined (the setup check's
  // connection test).
  std::string ask(const std::string& model, const std::string& user_text, int max_tokens);

  // Seconds to wait before retry number `retry` (1-based) when the answer gave no retry-after.
  static double backoff(int retry);

 private:
  nlohmann::json send_text(const std::string& body_text);

  MessagesClientOptions options_;
  util::Clock& clock_;
  std::unique_ptr<sources::HttpClient> http_;
};

}  // namespace telvane::judging
