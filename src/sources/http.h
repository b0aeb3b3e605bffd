#pragma once
// The one HTTP layer of the system, over libcurl. Every outside client (Naver, pages, Google,
// business status, language model, judging server, Telegram, updates) sends through an
// HttpClient: kept-alive connections (one curl handle per thread per client), DNS and TLS
// sessions shared between those handles, per-request time-outs, redirects with the final URL,
// bounded bodies, JSON and multipart bodies, and streamed downloads.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/throw_trace.h"

namespace telvane::sources {

// Bodies are read up to this many bytes unless a request says otherwise; the rest is dropped
// and the response is flagged `truncated` (a page streaming gigabytes must not fill memory).
inline constexpr std::size_t kDefaultMaxBody = 5u * 1024u * 1024u;

// Header names compare case-insensitively; the order of arrival is kept.
class HeaderMap {
 public:
  void add(std::string name, std::string value);  // appends, keeps earlier values
  void set(std::string name, std::string value);  // replaces every value of that name
  void remove(std::string_view name);
  std::optional<std::string> get(std::string_view name) const;  // first value
  std::string value(std::string_view name) const { return get(name).value_or(std::string()); }
  bool contains(std::string_view name) const { return get(name).has_value(); }
  const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }
  bool empty() const { return items_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// One part of a multipart/form-data body: either in-memory `value` or the contents of `file`.
struct FormPart {
  std::string name;
  std::string value;
  std::filesystem::path file;  // when set, the part's data is read from this file
  std::string filename;        // file name announced to the server (empty: none, or the file's name)
  std::string content_type;    // empty: curl's default
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Appended to `url` as encoded key=value pairs ('?' or '&' as needed).
  std::vector<std::pair<std::string, std::string>> query;
  HeaderMap headers;           // added to (and overriding) the client's default headers
  std::string body;            // sent as is (set a Content-Type header yourself, or use json_body)
  std::vector<FormPart> form;  // non-empty: the body is multipart/form-data built from these
  double timeout = 0;          // total seconds; 0 = the client's default
  double connect_timeout = 0;  // seconds; 0 = the client's default (never above `timeout`)
  double stall_timeout = 0;    // seconds without a received byte before giving up; 0 = none
  bool follow_redirects = true;
  long max_redirects = 10;
  std::size_t max_body = kDefaultMaxBody;  // 0 = unbounded

  static HttpRequest get(std::string url, double timeout = 0);
  static HttpRequest post(std::string url, std::string body, std::string content_type, double timeout = 0);
  // POST with a JSON body (Content-Type: application/json).
  static HttpRequest post_json(std::string url, const nlohmann::json& body, double timeout = 0);
};

struct HttpResponse {
  int status = 0;
  HeaderMap headers;  // of the final response (after redirects)
  std::string body;
  std::string final_url;   // the URL actually answered, after redirects
  bool truncated = false;  // the body was cut at the request's max_body
  long redirects = 0;

  std::string content_type() const { return headers.value("Content-Type"); }
  // Parses the body as JSON; throws nlohmann::json::parse_error when it is not.
  nlohmann::json json() const;
  // Parses the body as JSON into `out`; false (and `out` untouched) when it is not JSON.
  bool parse_json(nlohmann::json& out) const;
};

// A request that got no HTTP answer. kind() is a short English class name used in the Korean
// texts "접속 실패({kind})": ConnectTimeout, ReadTimeout, ConnectionError, SSLError,
// TooManyRedirects, InvalidURL, ContentDecodingError, Aborted, FileError, RequestError, and
// BlockedAddress (a connection the client's address check refused).
class TransportError : public std::runtime_error, public util::ThrowSite {
 public:
  TransportError(std::string kind, const std::string& detail);
  const std::string& kind() const { return kind_; }

 private:
  std::string kind_;
};

// Download progress: bytes received so far and the announced total (0 when unknown).
// Returning false aborts the download (TransportError kind "Aborted").
using ProgressFn = std::function<bool(std::uint64_t received, std::uint64_t total)>;

// Receives a 2xx body piece by piece as it arrives; returning false aborts the transfer
// (TransportError kind "Aborted").
using BodySink = std::function<bool(std::string_view piece)>;

// Asked with the numeric address (e.g. "192.168.0.1", "::1") of every connection the client is
// about to open, after name resolution and for every redirect; false refuses that connection.
using AddressCheck = std::function<bool(std::string_view address)>;

struct HttpClientOptions {
  std::string user_agent;  // empty: no User-Agent header unless a request sets one
  HeaderMap default_headers;
  double timeout = 30;          // default total seconds per request
  double connect_timeout = 10;  // default connect seconds
  // Empty: every address may be connected. A connection to the address of a configured proxy
  // is always allowed (the proxy resolves the target itself).
  AddressCheck connect_allowed;
};

// Whether a numeric IPv4 or IPv6 address is one of the office's own or this machine's:
// loopback, private (10/8, 172.16/12, 192.168/16), link-local, unique-local (fc00::/7),
// site-local (fec0::/10) or unspecified (0.0.0.0/8, ::), IPv4-mapped IPv6 by its IPv4 form.
// A text that is no numeric address counts as internal (never connect to what cannot be read).
bool is_internal_address(std::string_view address);

// Thread-safe: any number of threads may send through one client at once. Each thread gets its
// own curl handle (and so its own kept-alive connections); DNS answers and TLS sessions are
// shared among the client's handles. TLS certificates are always verified.
class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request; any HTTP status is a response. Throws TransportError when no answer came.
  HttpResponse send(const HttpRequest& request);
  HttpResponse get(std::string url, double timeout = 0) {
    return send(HttpRequest::get(std::move(url), timeout));
  }
  HttpResponse post_json(std::string url, const nlohmann::json& body, double timeout = 0);

  // Streams a 2xx body into `dest` (created or truncated) instead of memory, reporting
  // progress; the response's body stays empty. A non-2xx answer leaves `dest` untouched and its
  // body (bounded by max_body) is returned in the response as usual.
  HttpResponse download(const HttpRequest& request, const std::filesystem::path& dest,
                        const ProgressFn& progress = {});

  // Hands a 2xx body to `sink` as it arrives instead of keeping it; the response's body stays
  // empty. A non-2xx answer's body (bounded by max_body) is returned in the response as usual.
  HttpResponse stream(const HttpRequest& request, const BodySink& sink);

  const HttpClientOptions& options() const { return options_; }

 private:
  struct Impl;
  HttpResponse transfer(const HttpRequest& request, const std::filesystem::path& dest,
                        const ProgressFn& progress, const BodySink* sink);
  HttpClientOptions options_;
  std::unique_ptr<Impl> impl_;
};

// ---- URL helpers (RFC 3986, through curl's URL parser) ----

// Percent-encodes every byte except unreserved characters (A-Z a-z 0-9 - . _ ~).
std::string url_encode(std::string_view text);

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets for IPv6
  std::string port;    // as written, empty when absent
  std::string path;    // as written ("/" when empty), still percent-encoded
  std::string query;   // without '?', empty when absent
};
// Parses an absolute URL; nullopt when it cannot be parsed or has no scheme.
std::optional<UrlParts> parse_url(std::string_view url);
// Lower-cased host name of the URL, empty when it has none or cannot be parsed.
std::string url_host(std::string_view url);
// Resolves `ref` against the absolute `base` (RFC 3986); empty when either cannot be parsed.
std::string resolve_url(std::string_view base, std::string_view ref);
// Values of a query key in an absolute URL, decoded ('+' as space), in order.
std::vector<std::string> url_query_values(std::string_view url, std::string_view key);

}  // namespace telvane::sources
