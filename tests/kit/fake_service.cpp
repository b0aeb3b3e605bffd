/*
 * Runs a real httplib server on a loopback address and answers from routes that tests can change
 * while it runs. Each request is parsed into a RecordedRequest, logged and passed through dispatch
 * to handle, which picks a route; the resulting Reply is sent whole or streamed. Requests run on
 * pool threads, so mutex_ guards routes, fallback and log, while stop_mutex_ guards the stop flag
 * that scripted delays wait on. The constructor returns with the server running; the destructor
 * wakes the delays, stops the server and joins its thread.
 */
#include "fake_service.h"

#include <httplib.h>

#include <strings.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#ifdef __linux__
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
#endif

namespace telvane::kit {

// Compares byte by byte in lower case, then by length: Host equals HOST, and Accept sorts before
// Accept-Encoding. The unsigned char casts keep bytes above 127 valid for tolower.
bool CaseLess::operator()(std::string_view a, std::string_view b) const {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

std::string RecordedRequest::param(const std::string& key) const {
  auto it = query.find(key);
  return it == query.end() ? std::string() : it->second;
}

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

Reply Reply::text(std::string body, int status) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

Reply Reply::html(std::string body, int status) {
  Reply r = text(std::move(body), status);
  r.content_type = "text/html; charset=utf-8";
  return r;
}

Reply Reply::json(std::string body, int status) {
  Reply r = text(std::move(body), status);
  r.content_type = "application/json; charset=utf-8";
  return r;
}

Reply Reply::bytes(std::string body, std::string content_type, int status) {
  Reply r = text(std::move(body), status);
  r.content_type = std::move(content_type);
  return r;
}

Reply Reply::status_only(int status, std::string body) { return text(std::move(body), status); }

Reply Reply::redirect(std::string location, int status) {
  Reply r = text("", status);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

double steady_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string next_loopback_host() {
  static std::atomic<unsigned> counter{0};
  const unsigned n = counter.fetch_add(1);
  // 127.0.0.1 is left to everything else on the machine.
  const unsigned third = (n / 250) % 250;
  const unsigned fourth = n % 250 + 2;
  return "127.0." + std::to_string(third) + "." + std::to_string(fourth);
}

// Keeps httplib out of the header. The destructor is defined below this type because unique_ptr
// needs it complete to delete it.
struct FakeService::Server {
  httplib::Server http;
  std::thread thread;
};

namespace {

// The request handling threads of one fake; kept-alive client connections each hold one.
constexpr std::size_t kServerThreads = 32;

#ifdef __linux__
// httplib lets an idle kept-alive connection linger for its keep-alive time-out after stop();
// shutting down our accepted sockets (local address = this fake's address and port) ends them
// at once, so a fake can be torn down without waiting.
void shutdown_accepted_sockets(const std::string& host, int port) {
  in_addr want{};
  if (inet_pton(AF_INET, host.c_str(), &want) != 1) return;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (...) {
      continue;
    }
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // Files and pipes fail here. A client's socket in this process has the fake as its peer, not
    // as its local address, so the checks below leave it open.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) continue;
    if (local.sin_family != AF_INET || local.sin_addr.s_addr != want.s_addr) continue;
    if (ntohs(local.sin_port) != port) continue;
    sockaddr_in peer{};
    socklen_t plen = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) != 0) continue;  // the listener
    ::shutdown(fd, SHUT_RDWR);
  }
}
#endif

RecordedRequest record(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  r.target = req.target;
  for (const auto& [k, v] : req.params) r.query.emplace(k, v);
  for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
  r.body = req.body;
  for (const auto& [name, file] : req.files) {
    r.parts.push_back({file.name, file.content, file.filename, file.content_type});
  }
  r.remote_addr = req.remote_addr;
  r.remote_port = req.remote_port;
  r.arrival = steady_seconds();
  return r;
}

bool method_matches(const std::string& want, const std::string& got) { return want == "*" || want == got; }
bool path_matches(const std::string& want, const std::string& got) { return want == "*" || want == got; }

}  // namespace

FakeService::FakeService() : FakeService(Options{}) {}

FakeService::FakeService(Options options) { start(std::move(options)); }

FakeService::~FakeService() {
  {
    // Set under the lock so that a pause between testing the flag and sleeping cannot miss the
    // wake-up. Without it the join below would wait out the scripted delays.
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (server_) {
    server_->http.stop();
#ifdef __linux__
    shutdown_accepted_sockets(host_, port_);
#endif
    if (server_->thread.joinable()) server_->thread.join();
  }
}

void FakeService::start(Options options) {
  max_delay_ = options.max_delay;
  host_ = options.host.empty() ? next_loopback_host() : options.host;
  server_ = std::make_unique<Server>();
  auto& http = server_->http;
  http.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  http.set_tcp_nodelay(true);
  http.set_keep_alive_max_count(1000);
  http.set_keep_alive_timeout(5);
  http.set_read_timeout(10);
  http.set_write_timeout(10);

  // Runs on a pool thread for each request. The log entry comes before the reply is made, so
  // wait_for and count see a request whose answer is still delayed.
  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec = record(req);
    {
      std::lock_guard lock(mutex_);
      // Taken under the same lock as the push, so numbers follow log order; after clear_log they
      // start again at 0.
      rec.seq = log_.size();
      log_.push_back(rec);
    }
    log_cv_.notify_all();
    Reply reply = dispatch(rec);
    // A delay of 60 with max_delay 30 waits 30 seconds; a stop during the wait ends the request
    // with 503.
    if (reply.delay > 0 && !pause(std::min(reply.delay, max_delay_))) {
      res.status = 503;
      return;
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    if (reply.stream_bytes > 0) {
      const std::uint64_t total = reply.stream_bytes;
      // A chunk size of 0 becomes 1, since empty pieces would never advance the offset.
      const std::size_t chunk = std::max<std::size_t>(1, reply.chunk_size);
      const double chunk_delay = std::min(reply.chunk_delay, max_delay_);
      const char fill = reply.fill;
      // httplib calls this after serve has returned, so it captures values and not the local
      // reply. For 150000 bytes in chunks of 65536 it writes 65536, 65536 and 18928, then done()
      // ends the chunked body.
      auto provider = [this, total, chunk, chunk_delay, fill](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= total) {
          sink.done();
          return true;
        }
        if (offset > 0 && chunk_delay > 0 && !pause(chunk_delay)) return false;
        const std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(chunk, total - offset)),
                                fill);
        return sink.write(piece.data(), piece.size());
      };
      if (reply.chunked) {
        res.set_chunked_content_provider(reply.content_type, provider);
      } else {
        // The total goes out as Content-Length, so httplib stops at that size by itself and no
        // done() is needed.
        res.set_content_provider(static_cast<std::size_t>(total), reply.content_type,
                                 [this, total, chunk, chunk_delay, fill](
                                     std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                   if (offset > 0 && chunk_delay > 0 && !pause(chunk_delay)) return false;
                                   const std::size_t n = static_cast<std::size_t>(
                                       std::min<std::uint64_t>({chunk, length, total - offset}));
                                   const std::string piece(n, fill);
                                   return sink.write(piece.data(), piece.size());
                                 });
      }
      return;
    }
    // httplib would add "text/plain" to a body without a type; an empty value stands for none.
    res.set_content(reply.body, reply.content_type);
  };
  // The same handler takes every path, leaving the routing to handle. httplib passes HEAD to the
  // Get handlers with the method still HEAD, so only a route for HEAD or * matches it.
  http.Get(".*", serve);
  http.Post(".*", serve);
  http.Put(".*", serve);
  http.Patch(".*", serve);
  http.Delete(".*", serve);
  http.Options(".*", serve);

  if (options.port > 0) {
    if (!http.bind_to_port(host_, options.port))
      throw std::runtime_error("fake service: cannot bind " + host_);
    port_ = options.port;
  } else {
    port_ = http.bind_to_any_port(host_);
    if (port_ <= 0) throw std::runtime_error("fake service: cannot bind " + host_);
  }
  // The port is already bound, so port_ is final here. listen_after_bind blocks and needs its own
  // thread; the loop below holds the constructor back until the server runs.
  server_->thread = std::thread([this] { server_->http.listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->http.is_running()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("fake service did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string FakeService::base_url() const { return "http://" + authority(); }
std::string FakeService::url(std::string_view path) const { return base_url() + std::string(path); }
std::string FakeService::authority() const { return host_ + ":" + std::to_string(port_); }

void FakeService::route(std::string method, std::string path, Handler handler) {
  route_if(std::move(method), std::move(path), nullptr, std::move(handler));
}

void FakeService::route_if(std::string method, std::string path, Matcher when, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_.push_back({std::move(method), std::move(path), std::move(when), std::move(handler)});
}

void FakeService::answer(std::string method, std::string path, Reply reply) {
  route(std::move(method), std::move(path),
        [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void FakeService::answer_for_query(std::string method, std::string path, std::string key, std::string value,
                                   Reply reply) {
  route_if(
      std::move(method), std::move(path),
      [key = std::move(key), value = std::move(value)](const RecordedRequest& r) {
        // One match among repeated keys is enough: a=1&a=2 fits both a=1 and a=2.
        auto [b, e] = r.query.equal_range(key);
        return std::any_of(b, e, [&](const auto& kv) { return kv.second == value; });
      },
      [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void FakeService::sequence(std::string method, std::string path, std::vector<Reply> replies) {
  if (replies.empty()) throw std::invalid_argument("sequence needs at least one reply");
  // handle copies the handler for each request, so the counter is shared by pointer and all copies
  // advance the same one. Its mutex keeps parallel requests from taking the same turn.
  auto state = std::make_shared<std::pair<std::mutex, std::size_t>>();
  route(std::move(method), std::move(path), [state, replies = std::move(replies)](const RecordedRequest&) {
    std::lock_guard lock(state->first);
    // With three replies, counts 0, 1 and 2 pick each in turn, and from 3 on min stays at index 2.
    // An empty list, rejected above, would make size() - 1 wrap around.
    const std::size_t i = std::min(state->second, replies.size() - 1);
    ++state->second;
    return replies[i];
  });
}

void FakeService::set_fallback(Handler handler) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(handler);
}

// Also removes key checks and the routes a derived constructor added; the fallback stays.
void FakeService::clear_routes() {
  std::lock_guard lock(mutex_);
  routes_.clear();
}

std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<RecordedRequest> FakeService::requests(std::string_view path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : log_)
    if (r.path == path) out.push_back(r);
  return out;
}

std::size_t FakeService::count() const {
  std::lock_guard lock(mutex_);
  return log_.size();
}

std::size_t FakeService::count(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(log_.begin(), log_.end(), [&](const auto& r) { return r.path == path; }));
}

void FakeService::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

// Counts the log since the last clear_log and returns at once if n requests are already there;
// false means the time ran out first.
bool FakeService::wait_for(std::size_t n, double timeout_seconds) const {
  std::unique_lock lock(mutex_);
  return log_cv_.wait_for(lock, std::chrono::duration<double>(timeout_seconds),
                          [&] { return log_.size() >= n; });
}

Reply FakeService::dispatch(const RecordedRequest& request) { return handle(request); }

// Searches from the newest route to the oldest, then takes the fallback, then a plain 404. The
// handler is copied out and run after unlocking, so a slow one does not block other requests, and
// it may itself read the log or add routes.
Reply FakeService::handle(const RecordedRequest& request) {
  Handler chosen;
  {
    std::lock_guard lock(mutex_);
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      if (!method_matches(it->method, request.method) || !path_matches(it->path, request.path)) continue;
      // The matcher runs with mutex_ held, so it must not call route, requests or other methods of
      // this fake that lock it.
      if (it->when && !it->when(request)) continue;
      chosen = it->handler;
      break;
    }
    if (!chosen) chosen = fallback_;
  }
  if (!chosen) return Reply::status_only(404, "not found");
  return chosen(request);
}

// True when the full time passed, false when the destructor has set stopping_, even if that was
// before the call.
bool FakeService::pause(double seconds) {
  std::unique_lock lock(stop_mutex_);
  return !stop_cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping_; });
}

}  // namespace telvane::kit
