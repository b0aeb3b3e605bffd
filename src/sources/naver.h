#pragma once
// The client of the Naver search API: web documents and local places, one request rate shared
// by every thread of the process, retries for what is worth retrying.
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/search_item.h"
#include "sources/spacing.h"
#include "store/config.h"
#include "util/clock.h"
#include "util/throw_trace.h"

namespace telvane::sources {

class HttpClient;

// The service refused the keys (401/403). Text: "{status} {first 200 characters of the body}".
class NaverAuthError : public std::runtime_error, public util::ThrowSite {
 public:
  NaverAuthError(int status, std::string_view body);
  int status() const { return status_; }

 private:
  int status_;
};

// The service kept answering 429.
class NaverQuotaExceeded : public std::runtime_error, public util::ThrowSite {
 public:
  explicit NaverQuotaExceeded(std::string_view body);
};

// A search that got no usable answer after every retry (no connection, or server errors).
// Text: "네이버 검색 실패({last failure}): {query}". A state of the service, not of the program:
// it carries no stack.
class NaverUnavailable : public std::runtime_error {
 public:
  NaverUnavailable(std::string_view failure, std::string_view query);
};

// After this many searches in a row failed so (and none answered in between), web search stops
// the command: the service or NAVER_BASE_URL is out of reach, and every further company would
// only cost its retries.
inline constexpr int kNaverFailuresBeforeStop = 3;

class NaverClient {
 public:
  NaverClient(std::string client_id, std::string client_secret,
              std::string base_url = std::string(store::DEFAULT_NAVER_BASE_URL),
              int rps = store::default_whole("NAVER_RPS"), double timeout = 10,
              util::Clock& clock = util::clock());
  ~NaverClient();
  NaverClient(const NaverClient&) = delete;
  NaverClient& operator=(const NaverClient&) = delete;

  // Web documents in the service's order. A refused key, or kNaverFailuresBeforeStop failed
  // searches in a row, stop the command (util::OrderlyStop); one failed search throws
  // NaverUnavailable.
  std::vector<records::SearchItem> web(const std::string& query, int display = 10);
  // Local places (at most 5). A refused key switches local search off for the process; a
  // failed search returns nothing (and counts towards the stop of web search).
  std::vector<records::SearchItem> local(const std::string& query, int display = 5);

  int calls() const;
  // Requests that ended without a usable answer (no connection, server errors, other statuses);
  // their searches returned nothing.
  int unanswered() const;
  bool local_disabled() const { return local_disabled_.load(); }
  double min_interval() const { return interval_; }
  const std::string& base_url() const { return base_url_; }

 private:
  void throttle();
  void count_unanswered();
  // Parsed answer, or an empty object for an answer of another status (rule of the service);
  // NaverUnavailable when no answer came after every retry.
  nlohmann::json request(const std::string& path, std::vector<std::pair<std::string, std::string>> query,
                         const std::string& text);
  // The first characters of an answer's body, the keys masked in the whole body before the cut
  // so that no key cut at the edge leaves a readable prefix.
  std::string shown_body(std::string_view body) const;

  std::vector<std::string> keys_;  // the client id and secret, for masking answer bodies
  std::string base_url_;
  double timeout_;
  double interval_;
  util::Clock& clock_;
  std::unique_ptr<HttpClient> http_;

  mutable std::mutex mutex_;  // guards spacing_, calls_, unanswered_
  StartSpacing spacing_;
  int calls_ = 0;
  int unanswered_ = 0;
  std::atomic<bool> local_disabled_{false};
  std::atomic<int> failed_in_a_row_{0};  // searches that ended in NaverUnavailable since the last answer
};

namespace detail {
// The answer's `items` turned into result items (a missing list counts as empty).
std::vector<records::SearchItem> parse_web_items(const nlohmann::json& answer);
std::vector<records::SearchItem> parse_local_items(const nlohmann::json& answer);
}  // namespace detail

}  // namespace telvane::sources
