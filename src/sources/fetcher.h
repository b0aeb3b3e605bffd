#pragma once
// The page fetcher: opens company web pages without a browser, politely (robots.txt always
// obeyed, calls to one host spaced by the fetch interval), and reduces each page to the
// excerpt the judge reads. One Fetcher serves a whole run and is shared by worker threads.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "records/page_record.h"
#include "sources/http.h"
#include "sources/robots.h"
#include "sources/spacing.h"
#include "store/config.h"
#include "util/clock.h"

namespace telvane::sources {

inline constexpr std::string_view kRobotsRefused = "robots.txt가 자동 접근을 막음";
inline constexpr double kRobotsTimeout = 6.0;
inline constexpr double kDefaultPageTimeout = 12.0;
inline constexpr std::size_t kExcerptLimit = 3000;
inline constexpr std::string_view kExcerptCutMarker = "\n…(생략)";

// "접속 실패({kind})"
std::string connect_failure_reason(std::string_view kind);

class Fetcher {
 public:
  // robots.txt is always obeyed. Pages, their robots.txt and their redirects on this machine or
  // the office network (is_internal_address) are refused ("접속 실패(BlockedAddress)") unless
  // `allow_internal` is set: a homepage must not make the office PC read its router.
  Fetcher(std::string user_agent, double timeout = kDefaultPageTimeout,
          double interval = store::default_whole("FETCH_INTERVAL"), util::Clock& clock = util::clock(),
          bool allow_internal = false);

  Fetcher(const Fetcher&) = delete;
  Fetcher& operator=(const Fetcher&) = delete;

  // Never throws for network or HTTP failures: they come back as ok = false with a reason.
  records::PageRecord fetch(const std::string& url, bool full = false);
  // Whether robots.txt of the URL's site lets our user agent read the URL.
  bool allowed(const std::string& url);
  // Blocks until a request to the URL's host may start, then stamps the start.
  void throttle(const std::string& url);

  HttpClient& http() { return http_; }
  double timeout() const { return timeout_; }
  double interval() const { return interval_; }
  const std::string& user_agent() const { return user_agent_; }

 private:
  struct HostSlot {
    std::mutex mutex;
    StartSpacing spacing;
  };

  std::string user_agent_;
  double timeout_;
  double interval_;
  util::Clock& clock_;
  HttpClient http_;

  std::mutex hosts_guard_;
  std::map<std::string, std::unique_ptr<HostSlot>> hosts_;

  std::mutex robots_mutex_;
  // Per site root; a null entry allows everything (robots.txt missing or unreadable).
  std::map<std::string, std::shared_ptr<const RobotsRules>> robots_;
};

namespace detail {

// The excerpt and flags built from a page's text (steps after extraction).
struct PageDigest {
  std::string title;
  std::string snippet;
  bool js_only = false;
  std::string contact_link;
  std::string meta;
  std::string text;  // all visible lines, then footer lines not among them
};
PageDigest digest_html(std::string_view utf8_html, std::string_view final_url, bool full,
                       std::string_view log_url);

bool is_keyword_line(std::string_view line);
// Footer lines, keyword lines and the last 25 lines, each once, joined; cut at 3,000 characters.
std::string build_excerpt(const std::vector<std::string>& lines,
                          const std::vector<std::string>& footer_lines);

}  // namespace detail

}  // namespace telvane::sources
