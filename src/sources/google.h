#pragma once
// The Google search client over the Serper API: paid searches spaced across threads, a per-run
// cap, self-stopping on a refused key or exhausted credits, and optional resolution of
// Google's intermediate /goto links.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/search_item.h"
#include "sources/spacing.h"
#include "store/config.h"
#include "util/clock.h"

namespace telvane::sources {

class HttpClient;

// An http(s) URL on a Google search host (any country domain, optional "www.") whose path
// begins with /goto: an intermediate link that is never opened.
bool is_goto(std::string_view url);

class GoogleClient {
 public:
  GoogleClient(std::string api_key, int max_calls = 1000, double timeout = 15, double rps = 5,
               bool resolve = false, double resolve_wait = 35,
               std::string base_url = std::string(store::DEFAULT_SERPER_BASE_URL),
               util::Clock& clock = util::clock());
  ~GoogleClient();
  GoogleClient(const GoogleClient&) = delete;
  GoogleClient& operator=(const GoogleClient&) = delete;

  // Result items; empty on any network or HTTP failure. A 200 answer that is not JSON throws.
  std::vector<records::SearchItem> search(const std::string& query, int num = 10);
  // The same, telling whether this very search spent a paid call (a search refused by the cap or
  // after a stop spends nothing). Safe with other threads searching at the same time.
  std::vector<records::SearchItem> search(const std::string& query, int num, bool& spent);

  int max_calls() const { return max_calls_; }
  int calls() const;
  int goto_seen() const;
  int goto_resolved() const;
  int resolve_errors() const;
  // Searches that spent a call but ended without an answer (no connection, server errors,
  // other statuses) and returned nothing.
  int search_failures() const;
  std::string last_resolve_info() const;
  bool disabled() const;
  std::string disabled_reason() const;

 private:
  bool take_slot();
  void stop(const std::string& reason);
  void count_failure();
  void resolve_links(nlohmann::json& answer);

  std::string base_url_;
  int max_calls_;
  double timeout_;
  double interval_;
  bool resolve_;
  double resolve_wait_;
  util::Clock& clock_;
  std::unique_ptr<HttpClient> http_;

  std::mutex spacing_mutex_;  // held by the one thread waiting for its search slot
  StartSpacing spacing_;      // guarded by spacing_mutex_
  mutable std::mutex mutex_;  // counters and the stop flag
  int calls_ = 0;
  int goto_seen_ = 0;
  int goto_resolved_ = 0;
  int resolve_errors_ = 0;
  int search_failures_ = 0;
  std::string last_resolve_info_;
  bool disabled_ = false;
  std::string disabled_reason_;
};

namespace detail {
// Organic results of the answer whose link is an intermediate link.
int count_goto(const nlohmann::json& answer);
// Applies a resolve answer to the organic links of `answer`; returns the replacements made.
int merge_resolve(nlohmann::json& answer, const nlohmann::json& resolved);
// The answer as result items: knowledge panel, organic results, places.
std::vector<records::SearchItem> parse_google_answer(const nlohmann::json& answer);
// "응답 키: {sorted keys, at most 12} retryAfter={value}".
std::string resolve_info(const nlohmann::json& resolved);
}  // namespace detail

}  // namespace telvane::sources
