// robots.txt: first line the user agent, second the URL asked for, the rest the file. Parsing
// and matching never crash; normalising a path twice changes nothing; a pattern always matches
// itself when it has no wildcard.
#include <cstdint>

#include "fuzz_common.h"
#include "sources/robots.h"

using namespace telvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [agent, rest] = fuzzing::first_line({reinterpret_cast<const char*>(data), size});
  const auto [url, text] = fuzzing::first_line(rest);
  const sources::RobotsRules rules = sources::RobotsRules::parse(text);
  (void)rules.allowed(agent, url);
  (void)rules.allowed("Mozilla/5.0 (compatible; Telvane)", url);
  (void)sources::detail::product_token(agent);

  const std::string once = sources::detail::normalize_robots_path(url);
  fuzzing::check(sources::detail::normalize_robots_path(once) == once);
  if (!once.empty() && once.find('*') == std::string::npos && once.find('$') == std::string::npos)
    fuzzing::check(sources::detail::robots_pattern_matches(once, once));
  return 0;
}
