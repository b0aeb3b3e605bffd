#pragma once
// A loopback fake of the business-status service of the public-data portal. It answers each
// number of the request's b_no list from its table; numbers not in the table are answered as
// unregistered, as the real service does.
#include <map>
#include <string>
#include <vector>

#include "fake_service.h"

namespace telvane::kit {

inline constexpr const char* kNtsStatusPath = "/api/nts-businessman/v1/status";

struct NtsEntry {
  std::string b_stt;   // "계속사업자", "휴업자", "폐업자" or empty
  std::string end_dt;  // YYYYMMDD or empty
  std::string tax_type;
};

class FakeNts : public FakeService {
 public:
  FakeNts();
  explicit FakeNts(Options options);

  void set_status(const std::string& b_no, NtsEntry entry);
  // Answers 401 unless the decoded serviceKey query parameter is this key.
  void require_key(const std::string& service_key);
  // The b_no list of a recorded request.
  static std::vector<std::string> numbers_of(const RecordedRequest& r);

 private:
  Reply answer_status(const RecordedRequest& r);

  std::mutex table_mutex_;
  std::map<std::string, NtsEntry> table_;
};

}  // namespace telvane::kit
