/*
 * Orders version texts by cutting out their digit runs and comparing these pair by pair as text,
 * the first difference deciding; is_newer rests on compare_versions, which rests on version_parts.
 */
#include "ops/version.h"

namespace telvane::ops {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Compares two whole numbers written without leading zeros, of any length.
int compare_numbers(const std::string& a, const std::string& b) {
  // Without leading zeros the longer number is the larger, so 10 beats 9 and no conversion can
  // overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::vector<std::string> version_parts(std::string_view version) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  // A fifth run, as in 1.2.3.4.5, is ignored.
  while (i < version.size() && parts.size() < 4) {
    if (!is_digit(version[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < version.size() && is_digit(version[end])) ++end;
    std::string_view run = version.substr(i, end - i);
    while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
    parts.emplace_back(run);
    i = end;
  }
  if (parts.empty()) parts.emplace_back("0");
  return parts;
}

int compare_versions(std::string_view a, std::string_view b) {
  const auto pa = version_parts(a), pb = version_parts(b);
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i)
    if (int c = compare_numbers(pa[i], pb[i]); c != 0) return c;
  // All shared parts are equal, so the count decides: 1.2 is older than 1.2.0.
  if (pa.size() == pb.size()) return 0;
  return pa.size() < pb.size() ? -1 : 1;
}

bool is_newer(std::string_view a, std::string_view b) { return compare_versions(a, b) > 0; }

}  // namespace telvane::ops
