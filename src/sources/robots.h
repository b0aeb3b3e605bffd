#pragma once
// robots.txt rules (RFC 9309): groups chosen by the crawler's product token, the longest
// matching path pattern decides, allow wins a tie, '*' and a final '$' are wildcards, and
// percent-encoding is normalised on both sides before comparing.
#include <string>
#include <string_view>
#include <vector>

namespace telvane::sources {

struct RobotsRule {
  bool allow = false;
  std::string pattern;  // normalised path pattern, never empty
};

struct RobotsGroup {
  std::vector<std::string> agents;  // lower-cased product tokens, "*" for every crawler
  std::vector<RobotsRule> rules;
};

class RobotsRules {
 public:
  static RobotsRules parse(std::string_view text);
  // Whether a crawler sending `user_agent` may read `url` (an absolute URL, or a path).
  bool allowed(std::string_view user_agent, std::string_view url) const;

 private:
  std::vector<RobotsGroup> groups_;
};

namespace detail {
// The product token a user agent string is matched by: its leading run of letters, '_' and
// '-', lower-cased ("Mozilla/5.0 (...)" -> "mozilla").
std::string product_token(std::string_view user_agent);
// Percent-escapes of unreserved characters decoded, other escapes upper-cased, and bytes
// outside printable ASCII escaped, so equal paths compare equal however they were written.
std::string normalize_robots_path(std::string_view path);
// Whether a normalised pattern matches the start of a normalised path ('*' any run, a final
// '$' the end of the path).
bool robots_pattern_matches(std::string_view pattern, std::string_view path);
}  // namespace detail

}  // namespace telvane::sources
