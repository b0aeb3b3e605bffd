// robots.txt matching (RFC 9309) as a table of cases.
#include <gtest/gtest.h>

#include "sources/robots.h"

namespace telvane::sources {
namespace {

// The name before the first slash is mozilla, so that is the agent name these robots files must
// use to address this client. The Telvane part at the end plays no role in choosing a group.
constexpr const char* kUa = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Telvane/1.0";

struct Case {
  const char* name;
  const char* robots;
  const char* url;
  bool allowed;
};

// The table runs from choosing a group to comparing paths. Once a group names this agent, the star
// group is ignored, even for paths the own group says nothing about. Among matching rules the
// longest decides: Allow /shop/contact with 13 characters beats Disallow /shop with 5, and on
// equal length Allow wins. If no rule matches, the address is allowed. The query belongs to the
// compared path, so a rule ending in .pdf$ does not cover /a.pdf?dl=1.
TEST(Robots, Decisions) {
  const Case cases[] = {
      {"empty file", "", "http://a.kr/x", true},
      {"disallow all", "User-agent: *\nDisallow: /\n", "http://a.kr/contact.html", false},
      {"disallow all keeps robots.txt", "User-agent: *\nDisallow: /\n", "http://a.kr/robots.txt", true},
      {"empty disallow allows", "User-agent: *\nDisallow:\n", "http://a.kr/x", true},
      {"prefix match", "User-agent: *\nDisallow: /admin\n", "http://a.kr/administrator", false},
      {"no prefix match", "User-agent: *\nDisallow: /admin\n", "http://a.kr/public/admin", true},
      {"longest match wins (allow)", "User-agent: *\nDisallow: /shop\nAllow: /shop/contact\n",
       "http://a.kr/shop/contact", true},
      {"longest match wins (disallow)", "User-agent: *\nAllow: /shop\nDisallow: /shop/cart\n",
       "http://a.kr/shop/cart/1", false},
      {"allow wins a tie", "User-agent: *\nDisallow: /page\nAllow: /page\n", "http://a.kr/page", true},
      {"order does not matter", "User-agent: *\nAllow: /\nDisallow: /private/\n", "http://a.kr/private/x",
       false},
      {"star in the middle", "User-agent: *\nDisallow: /*.php\n", "http://a.kr/dir/index.php?x=1", false},
      {"star not matching", "User-agent: *\nDisallow: /*.php\n", "http://a.kr/dir/index.html", true},
      {"dollar anchors end", "User-agent: *\nDisallow: /*.pdf$\n", "http://a.kr/a.pdf", false},
      {"dollar with query after", "User-agent: *\nDisallow: /*.pdf$\n", "http://a.kr/a.pdf?dl=1", true},
      {"query is part of the path", "User-agent: *\nDisallow: /search?q=\n", "http://a.kr/search?q=x", false},
      {"own group chosen over star", "User-agent: *\nDisallow: /\n\nUser-agent: mozilla\nAllow: /\n",
       "http://a.kr/x", true},
      {"other crawler's group ignored", "User-agent: Googlebot\nDisallow: /\n", "http://a.kr/x", true},
      {"agent match is case-insensitive", "User-agent: MOZILLA\nDisallow: /x\n", "http://a.kr/x", false},
      {"agent with version", "User-agent: Mozilla/5.0\nDisallow: /x\n", "http://a.kr/x", false},
      {"only own group counts", "User-agent: mozilla\nDisallow: /a\n\nUser-agent: *\nDisallow: /b\n",
       "http://a.kr/b", true},
      {"shared group of agents", "User-agent: googlebot\nUser-agent: mozilla\nDisallow: /x\n",
       "http://a.kr/x", false},
      {"own groups merged", "User-agent: mozilla\nDisallow: /a\n\nUser-agent: mozilla\nDisallow: /b\n",
       "http://a.kr/b", false},
      {"rules before any agent ignored", "Disallow: /\nUser-agent: *\nAllow: /x\n", "http://a.kr/y", true},
      {"sitemap does not end a group", "User-agent: *\nSitemap: http://a.kr/s.xml\nDisallow: /x\n",
       "http://a.kr/x", false},
      {"comments and CRLF", "User-agent: * # all\r\nDisallow: /x # no\r\n", "http://a.kr/x", false},
      {"keys any case, BOM", "\xEF\xBB\xBFuser-AGENT: *\nDISALLOW: /x\n", "http://a.kr/x", false},
      {"percent-encoded unreserved in URL", "User-agent: *\nDisallow: /abc\n", "http://a.kr/%61bc", false},
      {"percent-encoded unreserved in rule", "User-agent: *\nDisallow: /%7Euser\n", "http://a.kr/~user",
       false},
      {"escape case normalised", "User-agent: *\nDisallow: /a%2fb\n", "http://a.kr/a%2Fb", false},
      {"reserved escape stays distinct", "User-agent: *\nDisallow: /a%2Fb\n", "http://a.kr/a/b", true},
      {"raw UTF-8 rule matches encoded URL", "User-agent: *\nDisallow: /회사\n",
       "http://a.kr/%ED%9A%8C%EC%82%AC/x", false},
  };
  for (const auto& c : cases) {
    // The same parsed rules could answer for many addresses; the agent is passed with each
    // question, not at parsing.
    const RobotsRules rules = RobotsRules::parse(c.robots);
    EXPECT_EQ(rules.allowed(kUa, c.url), c.allowed) << c.name;
  }
}

TEST(Robots, ProductToken) {
  EXPECT_EQ(detail::product_token(kUa), "mozilla");
  // Leading spaces are skipped and letters lower-cased. Hyphen and underscore belong to the token
  // but digits do not, so it ends before the 2.
  EXPECT_EQ(detail::product_token("  Telvane-Bot_2/1.0"), "telvane-bot_");
  EXPECT_EQ(detail::product_token("/x"), "");
}

// In /%%42ab the first percent sign starts no escape and becomes %25, then %42 decodes to B,
// giving /%25Bab. Left bare, that sign would form /%Bab, and a second pass would read %Ba as an
// escape that was never there.
TEST(Robots, PathNormalisationIsStableAndStrayPercentSignsAreEscaped) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a%7Eb", "/a~b"},      // unreserved escapes decoded
      {"/a%2fb", "/a%2Fb"},    // others upper-cased
      {"/100%", "/100%25"},    // a '%' that starts no escape
      {"/%%42ab", "/%25Bab"},  // ... even where the decoded characters after it look like one
      {"/w%[x", "/w%25[x"},   {"/가", "/%EA%B0%80"},
  };
  for (const auto& [raw, want] : cases) {
    const std::string once = detail::normalize_robots_path(raw);
    EXPECT_EQ(once, want) << raw;
    // Normalising twice must change nothing, or a path could compare differently depending on how
    // often it had been through.
    EXPECT_EQ(detail::normalize_robots_path(once), once) << raw;
  }
  // A rule and a URL written with different escapes of the same path agree.
  const RobotsRules rules = RobotsRules::parse("User-agent: *\nDisallow: /%%42ab\n");
  EXPECT_FALSE(rules.allowed(kUa, "https://x.kr/%25Bab"));
  // Here %BA is a single escaped byte followed by b, so the path differs from the rule's literal
  // percent sign followed by Bab.
  EXPECT_TRUE(rules.allowed(kUa, "https://x.kr/%BAb"));
}

// A pattern only has to match the beginning of the path unless it ends in a dollar sign: /a*b*c
// fits /a_b_c_d, but with $ the trailing _d rules it out. A dollar sign elsewhere is an ordinary
// character, and a star may stand for nothing, so two in a row act like one.
TEST(Robots, PatternMatcher) {
  struct M {
    const char* pattern;
    const char* path;
    bool match;
  } cases[] = {
      {"/", "/", true},
      {"/a*b*c", "/a_b_c_d", true},
      {"/a*b*c$", "/a_b_c_d", false},
      {"/a*b*c$", "/axbyc", true},
      {"*", "/", true},
      {"/a$", "/a", true},
      {"/a$", "/ab", false},
      {"/a$b", "/a$b", true},
      {"/**x", "/yx", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detail::robots_pattern_matches(c.pattern, c.path), c.match) << c.pattern << " ~ " << c.path;
}

}  // namespace
}  // namespace telvane::sources
