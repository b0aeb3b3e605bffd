#pragma once
// A loopback fake of the Naver search API: web documents and local places, answers per query,
// status sequences (429, 429, 200 ...), and a key check.
#include <string>
#include <vector>

#include "fake_service.h"

namespace telvane::kit {

inline constexpr const char* kNaverWebPath = "/search/v1/webkr";
inline constexpr const char* kNaverLocalPath = "/search/v1/local";

struct NaverWebItem {
  std::string title;
  std::string link;
  std::string description;
};

struct NaverLocalItem {
  std::string title;
  std::string link;
  std::string address;
  std::string road_address;
  std::string category;
  std::string description;
};

class FakeNaver : public FakeService {
 public:
  FakeNaver();
  explicit FakeNaver(Options options);

  // Answers for one query (other queries get an empty item list).
  void web_answer(const std::string& query, const std::vector<NaverWebItem>& items);
  void local_answer(const std::string& query, const std::vector<NaverLocalItem>& items);
  // Replies in order for every web (local) request, whatever the query; the last repeats.
  void web_sequence(std::vector<Reply> replies);
  void local_sequence(std::vector<Reply> replies);
  // Answers 401 to any request that does not carry these keys.
  void require_keys(const std::string& client_id, const std::string& client_secret);

  static std::string web_body(const std::vector<NaverWebItem>& items);
  static std::string local_body(const std::vector<NaverLocalItem>& items);
};

}  // namespace telvane::kit
