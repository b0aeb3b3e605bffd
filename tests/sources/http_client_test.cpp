// The HTTP layer against loopback fakes: what is sent, what comes back, and how failures are named.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "kit/fake_service.h"
#include "kit/temp_dir.h"
#ifdef _WIN32
#include "kit/windows_child.h"
#endif
#include "sources/http.h"
#include "util/percent.h"

namespace telvane::sources {
namespace {

using kit::FakeService;
using kit::Reply;

// Gives each test a fake server and a client whose defaults are easily recognised in a recorded
// request. The 5 second timeout applies unless a request brings its own.
class HttpClientTest : public ::testing::Test {
 protected:
  FakeService fake;
  // The lambda fills in the options first, because the client takes them when it is constructed.
  HttpClient client{[] {
    HttpClientOptions o;
    o.user_agent = "TestAgent/1.0";
    o.default_headers.set("Accept-Language", "ko-KR,ko;q=0.9");
    o.timeout = 5;
    return o;
  }()};
};

// The query value holds a space, an ampersand and Korean text. It must be percent-encoded on the
// way out, or the fake would split it at the ampersand and param would return less than was set.
// Header names are matched without regard to case, in requests and responses alike.
TEST_F(HttpClientTest, SendsQueryHeadersAndReadsResponse) {
  fake.answer("GET", "/search", Reply::json(R"({"items":[1,2]})"));
  HttpRequest req = HttpRequest::get(fake.url("/search"));
  req.query = {{"query", "삼성 전자&co"}, {"display", "10"}};
  req.headers.set("X-Key", "secret");
  req.headers.set("accept-language", "en");  // overrides the client's default
  const HttpResponse res = client.send(req);

  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.headers.value("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(res.json()["items"].size(), 2u);
  const auto got = fake.requests("/search");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].param("query"), "삼성 전자&co");
  EXPECT_EQ(got[0].param("display"), "10");
  EXPECT_EQ(got[0].header("User-Agent"), "TestAgent/1.0");
  EXPECT_EQ(got[0].header("x-key"), "secret");
  EXPECT_EQ(got[0].header("Accept-Language"), "en");
}

// post_json sets the JSON content type by itself. A request with form entries is sent as
// multipart, and both a non-ASCII file name and control bytes in the content must arrive
// unchanged.
TEST_F(HttpClientTest, PostsJsonAndMultipartBodies) {
  fake.answer("POST", "/json", Reply::json("{}"));
  fake.answer("POST", "/form", Reply::json("{}"));
  client.post_json(fake.url("/json"), nlohmann::json{{"q", "회사"}, {"num", 10}});

  HttpRequest form;
  form.method = "POST";
  form.url = fake.url("/form");
  // The space after the last escape in the content is needed: a hex escape takes in as many hex
  // digits as follow, and the b of bytes would be one of them.
  form.form = {{"chat_id", "42", {}, {}, {}},
               {"document", "PK\x03\x04 bytes", {}, "결과.xlsx", "application/octet-stream"}};
  client.send(form);

  // at(0) throws if the request never arrived, where indexing an empty vector would be undefined
  // behaviour.
  const auto json_req = fake.requests("/json").at(0);
  EXPECT_EQ(json_req.header("Content-Type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(json_req.body), (nlohmann::json{{"q", "회사"}, {"num", 10}}));
  const auto form_req = fake.requests("/form").at(0);
  ASSERT_EQ(form_req.parts.size(), 2u);
  EXPECT_EQ(form_req.parts[0].name, "chat_id");
  EXPECT_EQ(form_req.parts[0].content, "42");
  EXPECT_EQ(form_req.parts[1].filename, "결과.xlsx");
  EXPECT_EQ(form_req.parts[1].content, "PK\x03\x04 bytes");
}

// The redirect leads to a second server, so final_url has to change host as well as path.
TEST_F(HttpClientTest, FollowsRedirectsAndReportsFinalUrl) {
  FakeService other;
  fake.answer("GET", "/old", Reply::redirect(other.url("/new")));
  other.answer("GET", "/new", Reply::html("<p>moved</p>"));
  const HttpResponse res = client.get(fake.url("/old"));
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.final_url, other.url("/new"));
  EXPECT_EQ(res.body, "<p>moved</p>");
  EXPECT_EQ(res.redirects, 1);
  // Only the final response's headers are kept.
  EXPECT_FALSE(res.headers.contains("Location"));
}

// A status such as 429 or 503 comes back as an ordinary response, which leaves the decision about
// retrying to the caller.
TEST_F(HttpClientTest, ErrorStatusesAreResponsesNotFailures) {
  fake.sequence("GET", "/flaky",
                {Reply::status_only(429, "slow down"), Reply::status_only(503), Reply::text("ok")});
  EXPECT_EQ(client.get(fake.url("/flaky")).status, 429);
  EXPECT_EQ(client.get(fake.url("/flaky")).status, 503);
  EXPECT_EQ(client.get(fake.url("/flaky")).body, "ok");
  EXPECT_EQ(client.get(fake.url("/flaky")).body, "ok");  // the last reply repeats
}

// Turns the outcome of a send into text that a table can compare. Only TransportError is caught,
// so another exception type fails the test, and the text for success matches none of the expected
// kinds.
std::string kind_of_failure(HttpClient& client, const HttpRequest& req) {
  try {
    client.send(req);
  } catch (const TransportError& e) {
    return e.kind();
  }
  return "no failure";
}

TEST_F(HttpClientTest, TransportFailuresCarryShortKinds) {
  fake.answer("GET", "/loop", Reply::redirect("/loop"));
  Reply slow = Reply::text("late");
  // Longer than the 0.3 seconds given to this request but shorter than the client's 5, so the
  // failure proves that the request's own timeout is the one in force.
  slow.delay = 3;
  fake.answer("GET", "/slow", slow);

  std::string closed_url;
  {
    // Destroyed at the end of the block, after its URL has been copied, which leaves a port that
    // refuses connections.
    FakeService gone;
    closed_url = gone.url("/");
  }
  HttpRequest timeout = HttpRequest::get(fake.url("/slow"), 0.3);
  struct Case {
    const char* name;
    HttpRequest request;
    const char* kind;
  } cases[] = {
      {"redirect loop", HttpRequest::get(fake.url("/loop")), "TooManyRedirects"},
      {"answer too late", timeout, "ReadTimeout"},
      {"nobody listening", HttpRequest::get(closed_url), "ConnectionError"},
      {"malformed", HttpRequest::get("http://exa mple.com:99999/"), "InvalidURL"},
      {"empty", HttpRequest::get(""), "InvalidURL"},
      {"other scheme", HttpRequest::get("ftp://127.0.0.1/x"), "InvalidURL"},
      {"TLS to a plain server", HttpRequest::get("https://" + fake.authority() + "/"), "SSLError"},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    // Wine's Schannel waits out a plain server's answer to its hello and curl names it a timeout.
    if (kit::under_wine() && std::string_view(c.kind) == "SSLError") continue;
#endif
    EXPECT_EQ(kind_of_failure(client, c.request), c.kind) << c.name;
  }
}

// Reaching the bound is not a failure: the status stays 200, the body holds exactly the first
// 102400 bytes and truncated tells the caller that more was sent.
TEST_F(HttpClientTest, BodyIsCutAtTheBoundAndFlagged) {
  Reply big;
  big.content_type = "text/html";
  big.stream_bytes = 3 * 1024 * 1024;
  fake.answer("GET", "/big", big);
  HttpRequest req = HttpRequest::get(fake.url("/big"));
  req.max_body = 100 * 1024;
  const HttpResponse cut = client.send(req);
  EXPECT_EQ(cut.status, 200);
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.body.size(), 100u * 1024u);

  // Zero means no bound, so the same request now brings back all 3 MiB.
  req.max_body = 0;
  const HttpResponse whole = client.send(req);
  EXPECT_FALSE(whole.truncated);
  EXPECT_EQ(whole.body.size(), 3u * 1024u * 1024u);
}

// Covers the three ways a download can end: complete, answered with an error status, and aborted
// by the caller. The body goes to the file, so res.body stays empty on success.
TEST_F(HttpClientTest, DownloadStreamsToFileWithProgress) {
  Reply file;
  file.content_type = "application/octet-stream";
  file.stream_bytes = 10 * 1024 * 1024;  // above the in-memory bound: files are not cut
  file.fill = 'z';
  fake.answer("GET", "/setup.exe", file);
  fake.answer("GET", "/missing.exe", Reply::status_only(404, "no such file"));
  const kit::TempDir dir;
  const auto dest = dir / "setup.exe";

  std::uint64_t last = 0;
  int calls = 0;
  const HttpResponse res =
      client.download(HttpRequest::get(fake.url("/setup.exe")), dest, [&](auto got, auto total) {
        // Progress may repeat a value but must not go backwards.
        EXPECT_GE(got, last);
        last = got;
        ++calls;
        // A total of 0 is accepted as well, for reports made when the full size is not known.
        EXPECT_TRUE(total == 0 || total == 10u * 1024u * 1024u);
        // Returning true lets the download continue; false aborts it.
        return true;
      });
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(res.body.empty());
  EXPECT_EQ(std::filesystem::file_size(dest), 10u * 1024u * 1024u);
  EXPECT_EQ(last, 10u * 1024u * 1024u);
  EXPECT_GT(calls, 0);

  // An error answer leaves an existing file alone and brings its body back.
  const HttpResponse missing = client.download(HttpRequest::get(fake.url("/missing.exe")), dest);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "no such file");
  // Still the size of the first download, so the body of the 404 was not written over it.
  EXPECT_EQ(std::filesystem::file_size(dest), 10u * 1024u * 1024u);

  // Aborting from the progress callback fails the download and leaves no half file.
  const auto partial = dir / "partial.exe";
  // The callback returns false as soon as 1 MiB of the 10 has arrived, well before the end of the
  // transfer.
  EXPECT_THROW(client.download(HttpRequest::get(fake.url("/setup.exe")), partial,
                               [](auto got, auto) { return got < 1024 * 1024; }),
               TransportError);
  EXPECT_FALSE(std::filesystem::exists(partial));
}

// The client's port as seen by the server identifies a connection. The extra thread is joined at
// once, so its request is surely the third one recorded.
TEST_F(HttpClientTest, KeepsConnectionsAlivePerThread) {
  fake.answer("GET", "/a", Reply::text("a"));
  client.get(fake.url("/a"));
  client.get(fake.url("/a"));
  std::thread([&] { client.get(fake.url("/a")); }).join();
  const auto got = fake.requests("/a");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].remote_port, got[1].remote_port);  // one connection reused by one thread
  EXPECT_NE(got[0].remote_port, got[2].remote_port);  // another thread has its own handle
}

// Each request asks for a number of its own, from 0 to 509, and the server echoes it. An answer
// delivered to the wrong thread would not match, so 60 correct answers from 6 threads of 10
// requests show that nothing was mixed up.
TEST_F(HttpClientTest, ManyThreadsShareOneClient) {
  fake.route("GET", "/n", [](const kit::RecordedRequest& r) { return Reply::text(r.param("i")); });
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        HttpRequest req = HttpRequest::get(fake.url("/n"));
        req.query = {{"i", std::to_string(t * 100 + i)}};
        if (client.send(req).body == std::to_string(t * 100 + i)) ++right;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(right.load(), 60);
}

// A relative path replaces what follows the last slash of the base, and two leading slashes keep
// only the base's scheme. A reference with its own scheme, mailto and javascript included, is
// returned as it stands. An unusable base gives an empty string.
TEST(UrlHelpers, ResolveAgainstBase) {
  struct Case {
    const char* base;
    const char* ref;
    const char* want;
  } cases[] = {
      {"http://a.kr/dir/page.html", "contact.html", "http://a.kr/dir/contact.html"},
      {"http://a.kr/dir/page.html", "/about", "http://a.kr/about"},
      {"http://a.kr/dir/page.html", "../x?y=1", "http://a.kr/x?y=1"},
      {"https://a.kr/dir/", "//b.kr/c", "https://b.kr/c"},
      {"http://a.kr/p", "https://c.kr/q", "https://c.kr/q"},
      {"http://a.kr/p", "mailto:x@a.kr", "mailto:x@a.kr"},
      {"http://a.kr/p", "javascript:void(0)", "javascript:void(0)"},
      {"http://a.kr:8080/p/q", "r", "http://a.kr:8080/p/r"},
      {"not a url", "x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_url(c.base, c.ref), c.want) << c.base << " + " << c.ref;
}

// Scheme and host are lowercased, the port stays as text even if it is the scheme's default, and
// the query comes without its question mark. A URL without a scheme does not parse, and url_host
// then returns an empty string.
TEST(UrlHelpers, PartsHostAndQuery) {
  auto p = parse_url("HTTPS://Play.Google.com:443/store/apps/details?id=com.a.b&hl=en");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->scheme, "https");
  EXPECT_EQ(p->host, "play.google.com");
  EXPECT_EQ(p->port, "443");
  EXPECT_EQ(p->path, "/store/apps/details");
  EXPECT_EQ(p->query, "id=com.a.b&hl=en");
  EXPECT_FALSE(parse_url("www.example.com/x"));
  EXPECT_EQ(url_host("http://WWW.Example.CO.KR/a"), "www.example.co.kr");
  EXPECT_EQ(url_host("garbage"), "");
  // A repeated key yields all its values in order, with a plus sign read as a space.
  EXPECT_EQ(url_query_values("http://h/p?id=a%20b&id=c+d&x=1", "id"),
            (std::vector<std::string>{"a b", "c d"}));
  // The slash is encoded too, so the result fits into a single path segment or query value. The
  // Korean syllable becomes its three UTF-8 bytes.
  EXPECT_EQ(url_encode("a b/가"), "a%20b%2F%EA%B0%80");
  // A percent sign without two hex digits after it is kept as it is.
  EXPECT_EQ(util::percent_decode("a%20b%2F%EA%B0%80%zz"), "a b/가%zz");
}

}  // namespace
}  // namespace telvane::sources

namespace telvane::sources {
namespace {

TEST(InternalAddresses, OfficeAndMachineAddressesAreInternal) {
  struct Case {
    const char* address;
    bool internal;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"10.0.0.1", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"172.15.255.255", false},
      {"192.168.0.1", true},
      {"192.169.0.1", false},
      {"169.254.169.254", true},
      {"0.0.0.0", true},
      {"0.1.2.3", true},
      {"8.8.8.8", false},
      {"223.130.200.104", false},
      {"100.64.0.1", false},
      {"::1", true},
      {"::", true},
      {"fe80::1", true},
      {"[fe80::1%eth0]", true},
      {"fc00::1", true},
      {"fd12:3456::1", true},
      {"fec0::1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:192.168.1.1", true},
      {"::ffff:7f00:1", true},
      {"::ffff:8.8.8.8", false},
      {"2001:4860:4860::8888", false},
      {"[2001:db8::1]", false},
      {"not an address", true},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_internal_address(c.address), c.internal) << c.address;
}

// A client that refuses one loopback address stands for a client that refuses the office
// network: the fakes can only live on loopback.
class AddressCheckTest : public ::testing::Test {
 protected:
  FakeService open_host;
  FakeService refused_host;
  // Addresses in the order the client asked about them, including the ones it was refused.
  std::vector<std::string> asked;
  // Guards the list, since the callback runs while a client that threads may share is connecting.
  std::mutex asked_mutex;
  // Declared last because its callback uses the members above: they exist before the client is
  // built and outlive it, as members are destroyed in reverse order.
  HttpClient client{[this] {
    HttpClientOptions o;
    o.timeout = 5;
    o.connect_allowed = [this](std::string_view address) {
      std::lock_guard lock(asked_mutex);
      asked.emplace_back(address);
      // Comparing with the refused host works only if the two fakes listen on different loopback
      // addresses.
      return address != refused_host.host();
    };
    return o;
  }()};
};

// The count of 0 is the point: the connection is turned down before the server sees a request.
TEST_F(AddressCheckTest, RefusedAddressFailsAsBlockedBeforeAnyRequest) {
  refused_host.answer("GET", "/", Reply::text("router admin"));
  EXPECT_EQ(kind_of_failure(client, HttpRequest::get(refused_host.url("/"))), "BlockedAddress");
  EXPECT_EQ(refused_host.count(), 0u);
}

// Checking only the first address would let a redirect lead anywhere. The first server is reached
// once, then the target's address is checked and refused, so asked holds both in that order.
TEST_F(AddressCheckTest, RedirectIntoARefusedAddressIsBlocked) {
  open_host.answer("GET", "/", Reply::redirect(refused_host.url("/admin")));
  refused_host.answer("GET", "/admin", Reply::text("router admin"));
  EXPECT_EQ(kind_of_failure(client, HttpRequest::get(open_host.url("/"))), "BlockedAddress");
  EXPECT_EQ(open_host.count(), 1u);
  EXPECT_EQ(refused_host.count(), 0u);
  EXPECT_EQ(asked, (std::vector<std::string>{open_host.host(), refused_host.host()}));
}

// The callback receives an address and not the name from the URL. Here the name resolves to a
// loopback address, which is_internal_address reports as internal.
TEST_F(AddressCheckTest, CheckSeesTheResolvedAddressOfAName) {
  // "localhost" is a name: only its resolved address tells where the connection goes.
  FakeService local(FakeService::Options{.host = "127.0.0.1"});
  local.answer("GET", "/", Reply::text("hello"));
  HttpClient refuse_internal([] {
    HttpClientOptions o;
    o.timeout = 5;
    o.connect_allowed = [](std::string_view address) { return !is_internal_address(address); };
    return o;
  }());
  const std::string by_name = "http://localhost:" + std::to_string(local.port()) + "/";
  EXPECT_EQ(kind_of_failure(refuse_internal, HttpRequest::get(by_name)), "BlockedAddress");
  EXPECT_EQ(local.count(), 0u);
  EXPECT_EQ(client.get(by_name).body, "hello");  // the same name through an open client
}

// The second fetch must work like the first, whether or not the client keeps its connection open
// in between.
TEST_F(AddressCheckTest, AllowedAddressesWorkAsUsual) {
  open_host.answer("GET", "/", Reply::text("public page"));
  EXPECT_EQ(client.get(open_host.url("/")).body, "public page");
  EXPECT_EQ(client.get(open_host.url("/")).body, "public page");
}

}  // namespace
}  // namespace telvane::sources
