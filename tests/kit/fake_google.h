#pragma once
// A loopback fake of the Serper Google search service: /search answers per query and status
// sequences, /resolve answers in order.
#include <string>
#include <vector>

#include "fake_service.h"

namespace telvane::kit {

inline constexpr const char* kGoogleSearchPath = "/search";
inline constexpr const char* kGoogleResolvePath = "/resolve";

class FakeGoogle : public FakeService {
 public:
  FakeGoogle();
  explicit FakeGoogle(Options options);

  // The JSON answer for searches whose "q" is `query` (others get an empty organic list).
  void search_answer(const std::string& query, const std::string& json_body);
  // Replies in order for every search, whatever the query; the last repeats.
  void search_sequence(std::vector<Reply> replies);
  // Replies in order for every resolve call; the last repeats. Without it, resolve answers 404.
  void resolve_sequence(std::vector<Reply> replies);
  // Answers 401 to any request whose X-API-KEY differs.
  void require_key(const std::string& api_key);

  // The "q" of a recorded search request.
  static std::string query_of(const RecordedRequest& r);
};

}  // namespace telvane::kit
