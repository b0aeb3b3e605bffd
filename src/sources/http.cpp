/*
 * Sends HTTP requests through libcurl and takes URLs apart with curl's own parser. Sending,
 * downloading and streaming all end in transfer, which sets up the calling thread's handle, gives
 * the callbacks a Transfer record on its stack, runs the request, and then turns curl's result
 * code and the flags in that record into a response or a TransportError. An HTTP error status is
 * an ordinary response, not an exception. Threads share DNS results and TLS sessions through the
 * client, while connections stay with their own handle. The URL helpers at the end need no client,
 * though proxy lookup relies on one of them.
 */
#include "sources/http.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "util/percent.h"
#include "util/text_util.h"

namespace telvane::sources {

namespace {

// The casts matter because tolower is undefined for negative char values, which bytes above 127
// can be.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

using util::lower_ascii;

// Returns a view into the same buffer, so the result lives only as long as the input. For header
// lines this also removes the closing CRLF.
std::string_view trim_view(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Must run before other curl calls. Both the client and the URL helpers call it, since either may
// be used first, and the once flag lets threads race here.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Loopback is never sent through a proxy (the test kit lives there); the user's own no_proxy
// list is kept.
std::string no_proxy_list() {
  std::string list = "localhost,127.0.0.0/8,::1";
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* v = std::getenv(name); v && *v) {
      list += ",";
      list += v;
      break;
    }
  }
  return list;
}

// Sorts curl's many codes into the few kinds that TransportError carries. For a timeout it reads
// the handle, so it has to run before the handle is reset for another request.
std::string kind_of(CURLcode code, CURL* handle) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: {
      // Nothing sent yet: the connection never came up (a reused one has sent its request).
      long sent = 0;
      curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &sent);
      return sent == 0 ? "ConnectTimeout" : "ReadTimeout";
    }
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_QUIC_CONNECT_ERROR:
    case CURLE_PROXY:
      return "ConnectionError";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
      return "SSLError";
    case CURLE_TOO_MANY_REDIRECTS:
      return "TooManyRedirects";
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "InvalidURL";
    case CURLE_BAD_CONTENT_ENCODING:
      return "ContentDecodingError";
    case CURLE_ABORTED_BY_CALLBACK:
      return "Aborted";
    default:
      return "RequestError";
  }
}

// IPv4 address in host order.
bool internal_v4(std::uint32_t a) {
  const auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return in(0x00000000u, 8) || in(0x0A000000u, 8) || in(0x7F000000u, 8) || in(0xA9FE0000u, 16) ||
         in(0xAC100000u, 12) || in(0xC0A80000u, 16);
}

// Takes the 16 address bytes in network order.
bool internal_v6(const unsigned char* b) {
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::equal(kMapped, kMapped + 12, b)) {
    return internal_v4((std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) |
                       (std::uint32_t{b[14]} << 8) | b[15]);
  }
  const bool zero_head = std::all_of(b, b + 15, [](unsigned char c) { return c == 0; });
  if (zero_head && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
  if ((b[0] & 0xFE) == 0xFC) return true;                    // fc00::/7 unique-local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;    // fe80::/10 link-local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return true;    // fec0::/10 old site-local
  return false;
}

// Numeric form of a socket address, empty for families other than IPv4 and IPv6.
std::string numeric_address(const sockaddr* addr) {
  // Large enough for both families. The port is left out, so results can be compared as plain
  // addresses.
  char text[INET6_ADDRSTRLEN] = {0};
  if (addr->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(addr);
    if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return text;
  } else if (addr->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(addr);
    if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return text;
  }
  return {};
}

// Numeric addresses of the proxies named in the environment (curl's own variables).
std::vector<std::string> proxy_addresses() {
  // These addresses are compared as text with those seen when a socket opens, so both sides go
  // through numeric_address. A proxy whose name does not resolve is left out.
  std::vector<std::string> out;
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    std::string url(v);
    // Proxy settings are often written without a scheme, which parse_url rejects:
    // "proxy.local:3128" is read as an http URL.
    if (url.find("://") == std::string::npos) url = "http://" + url;
    const auto parts = parse_url(url);
    if (!parts || parts->host.empty()) continue;
    addrinfo hints{};
    // Asking for one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(parts->host.c_str(), nullptr, &hints, &found) != 0) continue;
    for (addrinfo* a = found; a; a = a->ai_next)
      if (auto text = numeric_address(a->ai_addr); !text.empty()) out.push_back(std::move(text));
    freeaddrinfo(found);
  }
  return out;
}

struct CurlSlist {
  // Owns the header list. Curl keeps only a pointer to it, so the object has to live until the
  // request is done.
  curl_slist* list = nullptr;
  ~CurlSlist() { curl_slist_free_all(list); }
  void add(const std::string& line) {
    // On failure the append returns null and leaves the old list intact, so the old pointer is
    // kept and still freed.
    if (curl_slist* next = curl_slist_append(list, line.c_str())) list = next;
  }
};

struct CurlMime {
  curl_mime* mime = nullptr;
  ~CurlMime() { curl_mime_free(mime); }
};

// Per-transfer state the callbacks write into.
struct Transfer {
  // The pointers in this record are borrowed from transfer's arguments and locals, which outlive
  // the curl call.
  CURL* handle = nullptr;
  HttpResponse* response = nullptr;
  std::size_t max_body = 0;
  // Tells a body cut at max_body from a real write error, since curl reports both with the same
  // code.
  bool limit_hit = false;
  // Downloads: where a 2xx body goes, opened on the first byte of such a body.
  const std::filesystem::path* dest = nullptr;
  std::ofstream file;
  // Set once opening was tried, even if it failed. It also starts progress reports and tells
  // transfer that there may be a file to remove.
  bool file_opened = false;
  bool file_failed = false;
  const ProgressFn* progress = nullptr;
  // Streams: where a 2xx body goes instead of a file or memory.
  const BodySink* sink = nullptr;
  bool sink_stopped = false;
  // Connections: the client's address check and the addresses it never refuses (proxies).
  const AddressCheck* check = nullptr;
  const std::vector<std::string>* always_allowed = nullptr;
  std::string blocked;  // the refused address, when one was refused
};

// Opens every socket of a checked client, after the name was resolved: a DNS answer (of the
// first URL or of a redirect) cannot lead past the check.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  const std::string text = numeric_address(&address->addr);
  // A proxy named in the environment may well have an internal address, so it is exempt from the
  // check.
  const bool proxy = !text.empty() && std::find(t->always_allowed->begin(), t->always_allowed->end(), text) !=
                                          t->always_allowed->end();
  // An address that cannot be written as text cannot be checked, so it is refused and recorded as
  // "?".
  if (!proxy && (text.empty() || !(*t->check)(text))) {
    t->blocked = text.empty() ? std::string("?") : text;
    // Curl takes this as a failed connection and may go on to another address of the same host.
    return CURL_SOCKET_BAD;
  }
#ifdef _WIN32
  // Kept out of child processes, as SOCK_CLOEXEC does on Linux; overlapped, as curl's own sockets are.
  return ::WSASocketW(address->family, address->socktype, address->protocol, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
#else
  // Setting the flag at creation leaves no moment in which another thread could fork and pass the
  // socket on.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
#endif
}

// Asked while a body arrives, when the status line is already known. It keeps error pages out of
// the file or sink and sends them to memory.
bool is_2xx(CURL* handle) {
  long code = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
  return code >= 200 && code < 300;
}

// Curl treats a return value other than n as a write error and stops. Each path that returns 0
// therefore sets a flag first, which transfer uses to tell the reasons apart.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // A sink takes precedence over a file, and neither is subject to max_body.
  if (t->sink && is_2xx(t->handle)) {
    if (!(*t->sink)(std::string_view(data, n))) {
      t->sink_stopped = true;
      return 0;
    }
    return n;
  }
  if (t->dest && is_2xx(t->handle)) {
    if (!t->file_opened) {
      // Set before the attempt, so a failed open is not tried again on the next chunk.
      t->file_opened = true;
      t->file.open(*t->dest, std::ios::binary | std::ios::trunc);
      if (!t->file) t->file_failed = true;
    }
    if (t->file_failed) return 0;
    t->file.write(data, static_cast<std::streamsize>(n));
    if (!t->file) {
      t->file_failed = true;
      return 0;
    }
    return n;
  }
  std::string& body = t->response->body;
  // Zero means no limit. With a limit of 100 and 90 bytes held, a chunk of 20 adds 10 and stops
  // the transfer, while a body of exactly 100 passes uncut. The stored size never exceeds the
  // limit, so the subtraction cannot wrap. The bytes counted are those after decompression.
  if (t->max_body > 0 && body.size() + n > t->max_body) {
    body.append(data, t->max_body - body.size());
    t->limit_hit = true;
    return 0;  // ends the transfer; what was read so far is the body
  }
  body.append(data, n);
  return n;
}

// Curl passes one complete header line per call, without a terminating null, so the length must be
// used.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
    // A new response in a redirect chain (or after 100 Continue): keep only the last one's headers.
    t->response->headers = HeaderMap();
    return n;
  }
  // Splits at the first colon only, so a value such as "10:20:30" stays whole. The blank line that
  // closes the headers has no colon and is passed over. Repeated headers are all kept.
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  const auto name = trim_view(line.substr(0, colon));
  const auto value = trim_view(line.substr(colon + 1));
  if (!name.empty()) t->response->headers.add(std::string(name), std::string(value));
  return n;
}

int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // Reports start only when a 2xx body has begun to reach the file, so the callback cannot cancel
  // while still connecting or during an error page.
  if (!t->progress || !*t->progress || !t->file_opened) return 0;
  const bool go_on = (*t->progress)(static_cast<std::uint64_t>(std::max<curl_off_t>(0, dlnow)),
                                    static_cast<std::uint64_t>(std::max<curl_off_t>(0, dltotal)));
  // A non-zero value makes curl abort the transfer, which surfaces as a TransportError of kind
  // "Aborted". A total of 0 passed to the callback means the size is not known.
  return go_on ? 0 : 1;
}

// Never below 1, because curl reads 0 as its own default and not as a very short limit: 2.5 gives
// 2500, 0.0004 gives 1.
long millis(double seconds) { return static_cast<long>(std::max(1.0, seconds * 1000.0)); }

std::string build_url(const HttpRequest& request) {
  if (request.query.empty()) return request.url;
  std::string url = request.url;
  // The fragment is taken off first and put back last, since parameters behind '#' would not be
  // sent. "/s?a=1#top" with q=b becomes "/s?a=1&q=b#top".
  const auto hash = url.find('#');
  std::string fragment;
  if (hash != std::string::npos) {
    fragment = url.substr(hash);
    url.resize(hash);
  }
  char sep = url.find('?') == std::string::npos ? '?' : '&';
  // A zero separator means none is needed before the first pair: "/s?" becomes "/s?q=b", not
  // "/s?&q=b".
  if (!url.empty() && (url.back() == '?' || url.back() == '&')) sep = 0;
  for (const auto& [k, v] : request.query) {
    if (sep) url += sep;
    url += url_encode(k);
    url += '=';
    url += url_encode(v);
    sep = '&';
  }
  return url + fragment;
}

}  // namespace

// ---- HeaderMap ----

void HeaderMap::add(std::string name, std::string value) {
  // Keeps earlier entries of the same name, as a response may repeat a header such as Set-Cookie.
  items_.emplace_back(std::move(name), std::move(value));
}

// Drops every entry of that name in any letter case before adding, so one remains and it moves to
// the end. The removal has to come before the name is moved away.
void HeaderMap::set(std::string name, std::string value) {
  remove(name);
  add(std::move(name), std::move(value));
}

void HeaderMap::remove(std::string_view name) {
  items_.erase(
      std::remove_if(items_.begin(), items_.end(), [&](const auto& kv) { return iequals(kv.first, name); }),
      items_.end());
}

// Returns a copy of the first match; later duplicates are reachable only through items().
std::optional<std::string> HeaderMap::get(std::string_view name) const {
  for (const auto& [k, v] : items_)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

// ---- requests and responses ----

HttpRequest HttpRequest::get(std::string url, double timeout) {
  HttpRequest r;
  r.url = std::move(url);
  r.timeout = timeout;
  return r;
}

HttpRequest HttpRequest::post(std::string url, std::string body, std::string content_type, double timeout) {
  HttpRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(body);
  r.timeout = timeout;
  // With no content type given here, curl adds its own form type when it posts the body.
  if (!content_type.empty()) r.headers.set("Content-Type", std::move(content_type));
  return r;
}

HttpRequest HttpRequest::post_json(std::string url, const nlohmann::json& body, double timeout) {
  // Invalid UTF-8 in a string is replaced by U+FFFD; the default handler would throw while the
  // request is being built.
  return post(std::move(url), body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
              "application/json", timeout);
}

// Throws nlohmann's parse error when the body is not JSON, an empty body included.
nlohmann::json HttpResponse::json() const { return nlohmann::json::parse(body); }

bool HttpResponse::parse_json(nlohmann::json& out) const {
  // Parses with exceptions turned off. On failure the caller's value is left as it was.
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return false;
  out = std::move(parsed);
  return true;
}

// The base class is initialised first, so the message is built from kind before the string is
// moved into the member.
TransportError::TransportError(std::string kind, const std::string& detail)
    : std::runtime_error(kind + ": " + detail), kind_(std::move(kind)) {}

// ---- the client ----

struct HttpClient::Impl {
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, so a DNS lookup in one thread does not wait for a TLS
  // session update in another.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;
  std::mutex handles_mutex;
  // Handles stay until the client is destroyed, even when their thread has ended. A new thread
  // given the same id takes over the old handle with its connections.
  std::map<std::thread::id, CURL*> handles;
  std::string no_proxy = no_proxy_list();
  std::vector<std::string> proxies;  // filled for a client with an address check

  Impl() {
    global_init();
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    // Curl stores this address for the lock callbacks, so the object must not move; HttpClient
    // keeps it behind a unique_ptr for its whole life.
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    // Only DNS and TLS sessions: this curl does not support sharing connections across threads.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~Impl() {
    // Handles go first because curl will not free a share that is still in use. Cleaning them up
    // may call the lock callbacks, and the mutexes are still alive at this point. No request may
    // be running in another thread by then.
    for (auto& [id, h] : handles) curl_easy_cleanup(h);
    curl_share_cleanup(share);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->share_locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Impl*>(user)->share_locks[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
  }

  // This thread's handle: its connection cache keeps connections alive between requests.
  CURL* handle() {
    // The lock covers only the map. The handle is then used without it, since no other running
    // thread has the same id.
    std::lock_guard lock(handles_mutex);
    auto& h = handles[std::this_thread::get_id()];
    // A failed creation leaves the null entry in the map, so the thread's next request tries
    // again.
    if (!h) h = curl_easy_init();
    if (!h) throw TransportError("RequestError", "curl_easy_init failed");
    return h;
  }
};

HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
  // Resolved once, at construction, and only when addresses are checked at all. Later changes to
  // the environment or to a proxy's DNS entry are not seen.
  if (options_.connect_allowed) impl_->proxies = proxy_addresses();
}

HttpClient::~HttpClient() = default;

HttpResponse HttpClient::post_json(std::string url, const nlohmann::json& body, double timeout) {
  return send(HttpRequest::post_json(std::move(url), body, timeout));
}

// An empty path means no file, so the body stays in memory under the request's max_body.
HttpResponse HttpClient::send(const HttpRequest& request) { return download(request, {}, {}); }

HttpResponse HttpClient::download(const HttpRequest& request, const std::filesystem::path& dest,
                                  const ProgressFn& progress) {
  return transfer(request, dest, progress, nullptr);
}

// The sink is passed by address and must stay alive until the call returns. Bodies outside 2xx
// still arrive in the response.
HttpResponse HttpClient::stream(const HttpRequest& request, const BodySink& sink) {
  return transfer(request, {}, {}, &sink);
}

HttpResponse HttpClient::transfer(const HttpRequest& request, const std::filesystem::path& dest,
                                  const ProgressFn& progress, const BodySink* sink) {
  if (request.url.empty()) throw TransportError("InvalidURL", "empty URL");
  CURL* h = impl_->handle();
  // Also drops what the last request set, such as a HEAD or custom method and the pointers to its
  // finished Transfer.
  curl_easy_reset(h);  // keeps live connections, DNS and TLS caches

  HttpResponse response;
  Transfer t;
  t.handle = h;
  t.response = &response;
  t.max_body = request.max_body;
  t.dest = dest.empty() ? nullptr : &dest;
  t.progress = &progress;
  t.sink = sink;

  const std::string url = build_url(request);
  // The request's own limit comes before the client's. If neither is positive, no overall limit is
  // set.
  const double total = request.timeout > 0 ? request.timeout : options_.timeout;
  double connect = request.connect_timeout > 0 ? request.connect_timeout : options_.connect_timeout;
  // Connecting may not outlast the whole request: a total of 5 and a connect limit of 10 give 5.
  if (total > 0) connect = std::min(connect, total);

  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_SHARE, impl_->share);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // The same limit applies to redirects, so a Location header naming another scheme ends the
  // request with an error.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, impl_->no_proxy.c_str());
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, request.max_redirects);
  curl_easy_setopt(h, CURLOPT_AUTOREFERER, 1L);
  if (total > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, millis(total));
  if (connect > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, millis(connect));
  if (request.stall_timeout > 0) {
    // Gives up when the rate stays below one byte per second for the whole stall time. Curl takes
    // full seconds, so 2.9 counts as 2 and anything under one second as 1.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(request.stall_timeout)));
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  // Runs only when a socket is opened. A kept-alive connection was already checked when this
  // client opened it.
  if (options_.connect_allowed) {
    t.check = &options_.connect_allowed;
    t.always_allowed = &impl_->proxies;
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
    curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &t);
  }
  if (progress) {
    // Curl calls no progress function unless this switch is turned off.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  }

  // Headers: the client's defaults, overridden by the request's own.
  HeaderMap merged;
  if (!options_.user_agent.empty()) merged.set("User-Agent", options_.user_agent);
  for (const auto& [k, v] : options_.default_headers.items()) merged.set(k, v);
  for (const auto& [k, v] : request.headers.items()) merged.set(k, v);
  CurlSlist header_list;
  // Curl reads "Name:" as an order to drop the header; a name followed by a semicolon is its
  // notation for sending it with an empty value.
  for (const auto& [k, v] : merged.items()) header_list.add(v.empty() ? k + ";" : k + ": " + v);
  header_list.add("Expect:");  // no 100-continue round trip on POST bodies
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.list);

  CurlMime mime;
  // Used only for comparing; a custom method is sent in the spelling the request gave.
  const std::string method = lower_ascii(request.method);
  // Form parts take precedence over request.body, which is not sent in that case.
  if (!request.form.empty()) {
    mime.mime = curl_mime_init(h);
    for (const auto& part : request.form) {
      curl_mimepart* p = curl_mime_addpart(mime.mime);
      curl_mime_name(p, part.name.c_str());
      if (!part.file.empty()) {
#ifdef _WIN32
        // curl opens a file by its name in the ANSI code page, which cannot hold a Korean
        // workbook name: the bytes are read here through the wide name instead.
        std::ifstream in(part.file, std::ios::binary);
        // The whole file is held in memory, and curl_mime_data then makes its own copy, so the
        // string may go out of scope before the request runs.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) throw TransportError("FileError", "cannot read " + part.file.string());
        curl_mime_data(p, bytes.data(), bytes.size());
        // Curl would otherwise know no file name, as it was given only bytes. The part's own
        // filename, when set, replaces this UTF-8 one.
        const std::u8string own_name = part.file.filename().u8string();
        curl_mime_filename(p, part.filename.empty() ? reinterpret_cast<const char*>(own_name.c_str())
                                                    : part.filename.c_str());
#else
        // The content is read while the request is being sent, so the file must stay in place
        // until then. This call also sets the file's base name, which the next line may override.
        if (curl_mime_filedata(p, part.file.string().c_str()) != CURLE_OK)
          throw TransportError("FileError", "cannot read " + part.file.string());
        if (!part.filename.empty()) curl_mime_filename(p, part.filename.c_str());
#endif
      } else {
        // The length is passed along, so a value may contain null bytes.
        curl_mime_data(p, part.value.data(), part.value.size());
        if (!part.filename.empty()) curl_mime_filename(p, part.filename.c_str());
      }
      if (!part.content_type.empty()) curl_mime_type(p, part.content_type.c_str());
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.mime);
    // A form makes curl use POST; another method, such as PUT, only changes the word sent.
    if (method != "post") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (method == "get") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "head") {
    // Tells curl not to wait for a body, which a custom method named HEAD would not do.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // Curl does not copy this data, so request.body must stay unchanged until the request ends.
    // The explicit size lets it contain null bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    if (method != "post") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode code = curl_easy_perform(h);
  // Closed before the possible removal below, because Windows does not delete a file that is still
  // open.
  if (t.file.is_open()) t.file.close();

  long status = 0;
  // Stays 0 when no response arrived.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  long redirects = 0;
  curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
  response.status = static_cast<int>(status);
  // The string belongs to the handle, so it is copied right away.
  response.final_url = effective ? effective : url;
  response.redirects = redirects;
  response.truncated = t.limit_hit;

  // Reaching max_body counts as success: the caller gets the first bytes with truncated set
  // instead of an exception.
  const bool cut_on_purpose = code == CURLE_WRITE_ERROR && t.limit_hit;
  if (code != CURLE_OK && !cut_on_purpose) {
    // A half-written download is worse than none.
    if (t.file_opened) {
      std::error_code ec;
      // The error code form does not throw, so a failed removal cannot hide the transfer's own
      // error.
      std::filesystem::remove(dest, ec);
    }
    // The flags are looked at before the general mapping, which would turn these write errors into
    // a plain "RequestError".
    if (code == CURLE_WRITE_ERROR && t.sink_stopped)
      throw TransportError("Aborted", "stopped by the receiver");
    if (code == CURLE_WRITE_ERROR && t.file_failed)
      throw TransportError("FileError", "cannot write " + dest.string());
    // Looked at only after a failure. If one address of a host was refused but another connected,
    // the request succeeds and the refusal is not reported. Without this line a refusal would
    // appear as "ConnectionError".
    if (!t.blocked.empty()) throw TransportError("BlockedAddress", "refused connection to " + t.blocked);
    // Curl's buffer has the more precise text but can be empty, and then the general text for the
    // code is used.
    const std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
    throw TransportError(kind_of(code, h), detail);
  }
  // A 2xx download with an empty body still leaves an (empty) file behind.
  if (t.dest && !t.file_opened && status >= 200 && status < 300) {
    std::ofstream empty(dest, std::ios::binary | std::ios::trunc);
    if (!empty) throw TransportError("FileError", "cannot write " + dest.string());
  }
  return response;
}

bool is_internal_address(std::string_view address) {
  std::string text(address);
  // Accepts the forms found in URLs: "[fe80::1%eth0]" loses its brackets here and its zone on the
  // next line, and is then judged as fe80::1.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (const auto zone = text.find('%'); zone != std::string::npos) text.resize(zone);
  in_addr v4{};
  // inet_pton stores network order, while internal_v4 expects host order.
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return internal_v4(ntohl(v4.s_addr));
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return internal_v6(v6.s6_addr);
  // Text that is not a numeric address counts as internal, so a host name must be resolved before
  // it is passed in.
  return true;
}

// ---- URL helpers ----

std::string url_encode(std::string_view text) { return util::percent_encode(text); }

namespace {
struct CurlUrl {
  // May be null when memory runs out; callers test it or see the calls that follow fail.
  CURLU* u = curl_url();
  ~CurlUrl() { curl_url_cleanup(u); }
  std::optional<std::string> part(CURLUPart which, unsigned flags = 0) const {
    // Curl allocates the string, so it is copied and freed here. An absent part gives nullopt.
    char* out = nullptr;
    if (curl_url_get(u, which, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

// Lets URLs with schemes curl cannot fetch, or with raw spaces, parse as well, so a successful
// parse does not mean the URL can be requested.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;

// True when `ref` starts with its own scheme ("mailto:", "javascript:", "https:").
bool has_scheme(std::string_view ref) {
  // Letters come first, then letters, digits, '+', '-' or '.' up to a colon. "a/b:c" stops at the
  // slash and is relative, while "host:80" counts as having the scheme "host".
  if (ref.empty() || !std::isalpha(static_cast<unsigned char>(ref[0]))) return false;
  for (std::size_t i = 1; i < ref.size(); ++i) {
    const char c = ref[i];
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}
}  // namespace

std::optional<UrlParts> parse_url(std::string_view url) {
  global_init();
  CurlUrl u;
  if (!u.u) return std::nullopt;
  const std::string s(trim_view(url));
  // A bare host name or a relative path is refused instead of guessing a scheme for it.
  if (s.empty() || !has_scheme(s)) return std::nullopt;
  if (curl_url_set(u.u, CURLUPART_URL, s.c_str(), kParseFlags) != CURLUE_OK) return std::nullopt;
  UrlParts p;
  p.scheme = lower_ascii(u.part(CURLUPART_SCHEME).value_or(""));
  std::string host = u.part(CURLUPART_HOST).value_or("");
  // IPv6 hosts lose their brackets, which the system's name lookup would not accept.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  p.host = lower_ascii(host);
  // Empty when the URL names no port; the scheme's default is not filled in.
  p.port = u.part(CURLUPART_PORT).value_or("");
  p.path = u.part(CURLUPART_PATH).value_or("/");
  if (p.path.empty()) p.path = "/";
  p.query = u.part(CURLUPART_QUERY).value_or("");
  return p;
}

std::string url_host(std::string_view url) {
  auto p = parse_url(url);
  return p ? p->host : std::string();
}

std::string resolve_url(std::string_view base, std::string_view ref) {
  const std::string r(trim_view(ref));
  if (has_scheme(r)) {
    // An absolute reference stands alone; only http(s) ones are normalised.
    auto p = parse_url(r);
    if (p && (p->scheme == "http" || p->scheme == "https")) {
      CurlUrl u;
      if (curl_url_set(u.u, CURLUPART_URL, r.c_str(), kParseFlags) == CURLUE_OK)
        if (auto s = u.part(CURLUPART_URL)) return *s;
    }
    // Reached by schemes such as mailto and by http URLs curl cannot parse; both come back trimmed
    // but otherwise unchanged.
    return r;
  }
  global_init();
  CurlUrl u;
  const std::string b(trim_view(base));
  // Without a usable base a relative reference has no meaning, so the result is empty.
  if (!u.u || b.empty() || curl_url_set(u.u, CURLUPART_URL, b.c_str(), kParseFlags) != CURLUE_OK) return {};
  if (r.empty()) return u.part(CURLUPART_URL).value_or("");
  // Setting a relative URL on a handle that already holds one resolves it against that one: base
  // path "/a/b.html" with "c.html" gives "/a/c.html".
  if (curl_url_set(u.u, CURLUPART_URL, r.c_str(), kParseFlags) != CURLUE_OK) return {};
  return u.part(CURLUPART_URL).value_or("");
}

// For the query "a=1&b&a=2", key a gives "1" and "2" in that order, and key b gives one empty
// string. An unparsable URL gives an empty list.
std::vector<std::string> url_query_values(std::string_view url, std::string_view key) {
  std::vector<std::string> out;
  auto p = parse_url(url);
  if (!p) return out;
  std::string_view q = p->query;
  while (!q.empty()) {
    const auto amp = q.find('&');
    const std::string_view pair = q.substr(0, amp);
    const auto eq = pair.find('=');
    // Decoding comes after the split, so an encoded '&' or '=' inside a name or value does not
    // break the pair apart.
    const std::string k = util::percent_decode(pair.substr(0, eq), true);
    if (k == key)
      out.push_back(eq == std::string_view::npos ? std::string()
                                                 : util::percent_decode(pair.substr(eq + 1), true));
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return out;
}

}  // namespace telvane::sources
