#pragma once
// The National Tax Service business-status lookup (public-data portal): whether each business
// registration number is active, suspended or closed.
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "store/config.h"
#include "util/throw_trace.h"

namespace telvane::sources {

// Any failure of the lookup; the message is Korean and never shows the service key.
class NtsError : public std::runtime_error, public util::ThrowSite {
 public:
  using std::runtime_error::runtime_error;
};

struct NtsStatus {
  std::string state;   // "계속사업자", "휴업자", "폐업자", "미등록" or empty
  std::string end_dt;  // closing date YYYYMMDD, or empty
  std::string tax_type;

  bool operator==(const NtsStatus&) const = default;
};

inline constexpr std::string_view kNtsStatusPath = "/api/nts-businessman/v1/status";
inline constexpr std::size_t kNtsBatchSize = 100;

// Status by ten-digit number, for the numbers the service answered. Throws NtsError.
std::map<std::string, NtsStatus> lookup(
    const std::string& service_key, const std::vector<std::string>& numbers, double timeout = 20,
    const std::string& base_url = std::string(store::DEFAULT_NTS_BASE_URL));

namespace detail {
// Digits only, first occurrence wins, exactly ten digits kept.
std::vector<std::string> nts_numbers(const std::vector<std::string>& numbers);
// Records of one answer's `data` list, added to `out`.
void parse_nts_answer(const nlohmann::json& answer, std::map<std::string, NtsStatus>& out);
// The text with the key (as written and percent-encoded) replaced by a mask.
std::string mask_key(std::string text, const std::string& key);
}  // namespace detail

}  // namespace telvane::sources
