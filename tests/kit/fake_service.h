#pragma once
// Base of every loopback fake service in the test kit. Each fake runs a real HTTP server on its
// own 127.0.0.x address (so per-host spacing is exercised for real), answers from a script of
// routes, and logs every request it got. Fakes of particular services (Naver, web sites,
// Google Play, Serper, business status, language model, judging server, Telegram ...) derive
// from FakeService and add their routes in their constructors.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telvane::kit {

// Case-insensitive ordering for header names.
struct CaseLess {
  bool operator()(std::string_view a, std::string_view b) const;
};

struct RecordedPart {
  std::string name;
  std::string content;
  std::string filename;
  std::string content_type;
};

// What a fake received, as the server parsed it.
struct RecordedRequest {
  std::string method;
  std::string path;    // decoded path, without the query
  std::string target;  // raw request target as sent (path and query, still encoded)
  std::multimap<std::string, std::string> query;  // decoded query parameters
  std::multimap<std::string, std::string, CaseLess> headers;
  std::string body;
  std::vector<RecordedPart> parts;  // multipart/form-data parts, in order
  std::string remote_addr;
  int remote_port = 0;
  double arrival = 0;   // steady-clock seconds (kit::steady_seconds) when the request was read
  std::size_t seq = 0;  // 0-based arrival order within this fake

  std::string param(const std::string& key) const;  // first value or ""
  bool has_param(const std::string& key) const { return query.count(key) > 0; }
  std::string header(const std::string& name) const;  // first value or ""
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
};

// A scripted answer.
struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "text/plain; charset=utf-8";  // empty: a Content-Type with no value
  std::vector<std::pair<std::string, std::string>> headers;
  double delay = 0;  // seconds to wait before answering (a slow service; woken early on stop)

  // A streamed body instead of `body`: `stream_bytes` bytes of `fill`, written in chunks of
  // `chunk_size` with `chunk_delay` seconds between chunks (slow or huge responses).
  std::uint64_t stream_bytes = 0;
  std::size_t chunk_size = 64 * 1024;
  double chunk_delay = 0;
  char fill = 'x';
  bool chunked = false;  // stream with chunked transfer encoding instead of a Content-Length

  static Reply text(std::string body, int status = 200);
  static Reply html(std::string body, int status = 200);
  static Reply json(std::string body, int status = 200);
  static Reply bytes(std::string body, std::string content_type, int status = 200);
  static Reply status_only(int status, std::string body = {});
  static Reply redirect(std::string location, int status = 302);
};

using Handler = std::function<Reply(const RecordedRequest&)>;
using Matcher = std::function<bool(const RecordedRequest&)>;

// Steady-clock seconds, the time base of RecordedRequest::arrival.
double steady_seconds();

// Next free loopback address of this process: 127.0.0.2, 127.0.0.3, ... (then 127.0.1.x ...).
std::string next_loopback_host();

class FakeService {
 public:
  struct Options {
    std::string host;       // empty: next_loopback_host()
    int port = 0;           // 0: any free port
    double max_delay = 30;  // every scripted delay is capped here, so no request hangs a test
  };

  FakeService();
  explicit FakeService(Options options);
  virtual ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  const std::string& host() const { return host_; }
  int port() const { return port_; }
  std::string base_url() const;                  // "http://127.0.0.N:PORT"
  std::string url(std::string_view path) const;  // base_url() + path
  std::string authority() const;                 // "127.0.0.N:PORT"

  // Routes. `method` "*" matches any method; `path` is matched exactly ("*" matches any path).
  // Routes added later take precedence over earlier ones, so a test can override a fake's
  // defaults. A handler's answer is final; an unmatched request gets the fallback (404).
  void route(std::string method, std::string path, Handler handler);
  void route_if(std::string method, std::string path, Matcher when, Handler handler);
  void answer(std::string method, std::string path, Reply reply);
  // Answers only requests whose query has key=value.
  void answer_for_query(std::string method, std::string path, std::string key, std::string value,
                        Reply reply);
  // One reply per request in order; the last one repeats once the list is used up.
  void sequence(std::string method, std::string path, std::vector<Reply> replies);
  void set_fallback(Handler handler);
  void clear_routes();

  // The request log.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests(std::string_view path) const;
  std::size_t count() const;
  std::size_t count(std::string_view path) const;
  void clear_log();
  // Waits (really) until at least n requests were logged or timeout seconds passed.
  bool wait_for(std::size_t n, double timeout_seconds) const;

 protected:
  // Wraps a handler's reply; subclasses may post-process (default: unchanged).
  virtual Reply dispatch(const RecordedRequest& request);

 private:
  struct Route {
    std::string method;
    std::string path;
    Matcher when;
    Handler handler;
  };
  struct Server;

  void start(Options options);
  Reply handle(const RecordedRequest& request);
  // Sleeps up to `seconds`, returning early (false) when the service stops.
  bool pause(double seconds);

  std::string host_;
  int port_ = 0;
  double max_delay_ = 30;

  mutable std::mutex mutex_;
  mutable std::condition_variable log_cv_;
  std::vector<Route> routes_;
  Handler fallback_;
  std::vector<RecordedRequest> log_;

  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;

  std::unique_ptr<Server> server_;
};

}  // namespace telvane::kit
