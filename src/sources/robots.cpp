/*
 * Decides from the text of a robots.txt file whether a crawler may read a URL. Parsing turns the
 * text into groups of agent tokens and rules; a query then gathers the rules of the groups that
 * apply and lets the longest matching pattern decide. Patterns are normalised at parse time and
 * the path at query time by the same function, because matching compares them byte by byte.
 * Without a matching rule the answer is yes.
 */
#include "sources/robots.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "sources/http.h"
#include "util/text_util.h"

namespace telvane::sources {

namespace {

using util::lower_ascii;
using util::trim;

// Takes unsigned char because isalnum is undefined for negative char values.
bool is_unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class Key { user_agent, allow, disallow, other };

Key key_of(std::string_view raw) {
  const std::string k = lower_ascii(trim(raw));
  if (k == "user-agent") return Key::user_agent;
  if (k == "allow") return Key::allow;
  if (k == "disallow") return Key::disallow;
  return Key::other;
}

// The path a rule is matched against: path and query of the URL, as sent.
std::string path_of(std::string_view url) {
  if (!url.empty() && url.front() == '/') return std::string(url);
  auto parts = parse_url(url);
  // A URL that cannot be parsed is judged as the root path.
  if (!parts) return "/";
  std::string p = parts->path.empty() ? "/" : parts->path;
  if (!parts->query.empty()) p += "?" + parts->query;
  return p;
}

}  // namespace

namespace detail {

std::string product_token(std::string_view user_agent) {
  std::string token;
  for (char c : trim(user_agent)) {
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '-') {
      token += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      break;
    }
  }
  return token;
}

std::string normalize_robots_path(std::string_view path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    // "%7e" becomes "~", while "%2f" becomes "%2F": a reserved character stays escaped so that it
    // is not confused with a real separator. For the same reason an escaped '*' in a pattern does
    // not turn into a wildcard.
    if (c == '%' && i + 2 < path.size() && hex_value(path[i + 1]) >= 0 && hex_value(path[i + 2]) >= 0) {
      const auto decoded = static_cast<unsigned char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
      if (is_unreserved(decoded)) {
        out += static_cast<char>(decoded);
      } else {
        out += '%';
        out += hex[decoded >> 4];
        out += hex[decoded & 15];
      }
      // The loop's own increment steps over the remaining character of the escape.
      i += 2;
    } else if (c <= 0x20 || c >= 0x7f || c == '%') {
      // A '%' that starts no escape is escaped itself, or it could join the characters decoded
      // after it into an escape the other side never wrote.
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Tracks all possible end positions at once instead of backtracking. For "/a*b$" on "/axbb", the
// set after "/a" is {2}, '*' widens it to {2,3,4,5}, 'b' leaves {4,5}, and '$' succeeds because 5
// is the path length.
bool robots_pattern_matches(std::string_view pattern, std::string_view path) {
  // Positions in `path` the pattern read so far can end at, kept sorted and unique.
  std::vector<std::size_t> pos{0};
  std::vector<std::size_t> next;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    // A '$' anywhere but at the end is an ordinary character.
    if (c == '$' && i + 1 == pattern.size()) {
      return std::find(pos.begin(), pos.end(), path.size()) != pos.end();
    }
    if (c == '*') {
      // pos is never empty here, since a step without matches returns false below. Every position
      // from the smallest one on is reachable, so the others need no look.
      const std::size_t from = pos.front();
      pos.clear();
      for (std::size_t p = from; p <= path.size(); ++p) pos.push_back(p);
      continue;
    }
    next.clear();
    for (std::size_t p : pos)
      if (p < path.size() && path[p] == c) next.push_back(p + 1);
    if (next.empty()) return false;
    pos.swap(next);
  }
  // The pattern is used up and the rest of the path is free, which makes a rule without '$' a
  // prefix match.
  return true;
}

}  // namespace detail

RobotsRules RobotsRules::parse(std::string_view text) {
  RobotsRules out;
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool in_agents = false;  // the last meaningful line was a user-agent line
  // An index, not a pointer, since adding a group can reallocate groups_.
  std::optional<std::size_t> current;
  while (!text.empty()) {
    // A "\r\n" ending yields an extra empty line, which has no colon and is skipped; blank lines
    // therefore do not end a group.
    const auto end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const Key key = key_of(line.substr(0, colon));
    const std::string_view value = trim(line.substr(colon + 1));
    switch (key) {
      case Key::user_agent: {
        // Consecutive user-agent lines share one group; such a line after a rule opens a new one.
        if (!in_agents || !current) {
          out.groups_.emplace_back();
          current = out.groups_.size() - 1;
        }
        in_agents = true;
        const std::string token = value.substr(0, 1) == "*" ? std::string("*") : detail::product_token(value);
        if (!token.empty()) out.groups_[*current].agents.push_back(token);
        break;
      }
      case Key::allow:
      case Key::disallow:
        // Cleared even for an empty path, so a bare "Disallow:" still closes the list of agents.
        in_agents = false;
        // Rules before any user-agent line belong to no group; an empty path is no rule.
        if (current && !value.empty()) {
          out.groups_[*current].rules.push_back({key == Key::allow, detail::normalize_robots_path(value)});
        }
        break;
      case Key::other:
        break;  // sitemap, crawl-delay and unknown lines neither end nor join a group
    }
  }
  return out;
}

bool RobotsRules::allowed(std::string_view user_agent, std::string_view url) const {
  const std::string path = detail::normalize_robots_path(path_of(url));
  // The rules file itself may be read whatever its rules say.
  if (path == "/robots.txt") return true;
  const std::string token = detail::product_token(user_agent);

  // Every group naming our token, merged; else every "*" group, merged.
  std::vector<const RobotsRule*> rules;
  auto collect = [&](std::string_view want) {
    for (const auto& g : groups_) {
      if (std::find(g.agents.begin(), g.agents.end(), want) == g.agents.end()) continue;
      for (const auto& r : g.rules) rules.push_back(&r);
    }
  };
  // Tracked apart from the rules: a group that names the token but has no rules still shuts out
  // the "*" groups, and everything is then allowed.
  bool named = false;
  if (!token.empty()) {
    for (const auto& g : groups_)
      if (std::find(g.agents.begin(), g.agents.end(), token) != g.agents.end()) named = true;
  }
  collect(named ? std::string_view(token) : std::string_view("*"));

  // Length is counted on the normalised pattern. For "/a/b/c", allowing "/a/b" (4) beats
  // disallowing "/a" (2), whatever their order in the file.
  const RobotsRule* best = nullptr;
  for (const RobotsRule* r : rules) {
    if (!detail::robots_pattern_matches(r->pattern, path)) continue;
    if (!best || r->pattern.size() > best->pattern.size() ||
        (r->pattern.size() == best->pattern.size() && r->allow && !best->allow)) {
      best = r;
    }
  }
  return !best || best->allow;
}

}  // namespace telvane::sources
