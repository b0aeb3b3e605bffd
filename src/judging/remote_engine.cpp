/*
 * Packs company, evidence and options into JSON, posts them to the judging server and turns the
 * answer into the program's own records. Calls go through send, which reports any HTTP status as
 * plain data, so each caller decides what a status means. A judge request retries passing failures
 * and counts failed requests in a row; a refusal, a used-up daily cap or too long a streak
 * disables the engine through stop, and scan and request check for that first. Token totals, rule
 * version, streak and the last health answer are shared state under state_mutex_, which the
 * getters copy out.
 */
#include "judging/remote_engine.h"

#include <nlohmann/json.hpp>

#include "sources/http.h"
#include "util/locked.h"
#include "util/log.h"
#include "util/utf8.h"
#include "util/version.h"

namespace telvane::judging {

namespace {

using ojson = nlohmann::ordered_json;

constexpr double kHealthTimeout = 15;
constexpr double kNotifyTimeout = 90;
constexpr double kFeedbackTimeout = 15;
constexpr int kAttempts = 3;
constexpr std::size_t kBodyQuoteChars = 200;

constexpr const char* kUpdateNeededCheck =
    "이 프로그램 버전은 서버에서 더 이상 지원하지 않음 - 업데이트가 필요합니다";
constexpr const char* kUpdateNeeded = "프로그램 업데이트가 필요함";
constexpr const char* kDailyCap = "오늘 처리량을 다 써서 남은 명단은 내일 이어서 자동으로 조회합니다";

// Evidence may carry broken UTF-8 from web pages; the replace handler keeps such bytes from making
// the dump throw.
std::string dump(const ojson& j) { return j.dump(-1, ' ', false, ojson::error_handler_t::replace); }

std::string trim_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The `error` text of an answer object ("" when absent).
std::string error_text(const ojson& j) {
  auto it = j.find("error");
  if (it == j.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// A missing or non-numeric count becomes 0, so adding it leaves the running totals as they were.
std::int64_t count_of(const ojson& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return 0;
  return it->get<std::int64_t>();
}

// Prefers the server's own error text; the fallback names the refused thing and the status. Works
// on an empty object too, so callers need not test is_object first.
std::string refusal(const ojson& j, int status, const char* what) {
  std::string e = error_text(j);
  return e.empty() ? fmt::format("판단 서버가 {}을 거부함 (HTTP {})", what, status) : e;
}

}  // namespace

// One answer in both raw and parsed form. Since json stays an empty object for any other body,
// lookups with find are valid on every Call and simply find nothing.
struct RemoteEngine::Call {
  int status = 0;
  std::string body;
  ojson json = ojson::object();  // the answer object; empty when the body is not one
  bool is_object = false;
};

RemoteEngine* server_client(Engine* engine) noexcept {
  // RemoteEngine is final and the only engine constructed with the server kind.
  return engine && engine->kind() == EngineKind::server ? static_cast<RemoteEngine*>(engine) : nullptr;
}

RemoteEngine::RemoteEngine(RemoteEngineOptions options, std::shared_ptr<sources::HttpClient> http,
                           util::Clock& clock)
    : Engine(EngineKind::server), options_(std::move(options)), http_(std::move(http)), clock_(clock) {
  // Paths passed to send begin with a slash, so one left at the end of the base URL would be
  // doubled.
  options_.base_url = trim_slashes(options_.base_url);
  if (options_.client_version.empty()) options_.client_version = std::string(util::VERSION);
  if (!http_) http_ = std::make_shared<sources::HttpClient>();
}

RemoteEngine::~RemoteEngine() = default;

// Makes a single attempt and judges nothing: an error status comes back in the Call, and only a
// failed transport throws. Retrying is left to the caller.
RemoteEngine::Call RemoteEngine::send(const std::string& method, const std::string& path,
                                      const std::string& body, double timeout) {
  sources::HttpRequest req;
  req.method = method;
  req.url = options_.base_url + path;
  req.timeout = timeout;
  if (method != "GET") {
    req.body = body;
    req.headers.set("Content-Type", "application/json");
  }
  req.headers.set("Accept", "application/json");
  req.headers.set("X-Client-Version", options_.client_version);
  if (!options_.token.empty()) req.headers.set("Authorization", "Bearer " + options_.token);

  sources::HttpResponse r = http_->send(req);  // TransportError passes to the caller
  Call c;
  c.status = r.status;
  c.body = std::move(r.body);
  // With exceptions turned off, a body that is not JSON gives a discarded value, and the Call
  // keeps its empty object.
  auto parsed = ojson::parse(c.body, nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) {
    c.json = std::move(parsed);
    c.is_object = true;
  }
  return c;
}

// The warning is written only when disable_once returns true, so repeated stops need not repeat it
// in the log.
void RemoteEngine::stop(const std::string& reason) {
  if (disable_once(reason))
    util::log_warning("판단 서버 사용 중단: {} (남은 업체는 정밀 조회 대기로 남김)", reason);
}

std::optional<CheckResult> RemoteEngine::check() { return check_within(kHealthTimeout); }

// Turns each outcome into a CheckResult and leaves the engine enabled even on a refusal; only a
// judge request calls stop. The stored status and rule version change only after a readable 200
// answer, so a failed check keeps the earlier ones.
CheckResult RemoteEngine::check_within(double seconds) {
  Call c;
  try {
    c = send("GET", "/v1/health", {}, seconds);
  } catch (const sources::TransportError& e) {
    return CheckResult{
        false,
        fmt::format("판단 서버에 연결하지 못함({}) - 서버가 켜져 있는지, JUDGE_SERVER_URL을 확인하세요",
                    e.kind())};
  }
  if (c.status == 401 || c.status == 403 || c.status == 409)
    return CheckResult{false, refusal(c.json, c.status, "이 프로그램의 접속")};
  if (c.status == 426) return CheckResult{false, kUpdateNeededCheck};
  if (c.status != 200) return CheckResult{false, fmt::format("판단 서버 오류 HTTP {}", c.status)};
  // A gateway's page or anything else that is not the server's answer: not connected, run goes on.
  if (!c.is_object)
    return CheckResult{false, "판단 서버의 응답을 읽지 못함 (HTTP 200) - JUDGE_SERVER_URL을 확인하세요"};
  std::string version;
  if (auto it = c.json.find("rule_version"); it != c.json.end() && it->is_string())
    version = it->get<std::string>();
  {
    // Both values come from the same answer, so they are replaced under one lock.
    std::lock_guard lock(state_mutex_);
    status_ = dump(c.json);
    rule_version_ = version;
  }
  return CheckResult{true, fmt::format("판단 서버 연결됨 (규칙 {})", version)};
}

// Makes one attempt without retries. A failure is thrown as RemoteError but neither adds to the
// streak nor stops the engine.
ScanAnswer RemoteEngine::scan(const ReducedCompany& company, const Evidence& evidence) {
  if (disabled()) throw RemoteError(disabled_reason());
  ojson body = ojson::object();
  body["company"] = company;
  body["evidence"] = evidence;
  Call c;
  try {
    c = send("POST", "/v1/scan", dump(body), options_.timeout);
  } catch (const sources::TransportError& e) {
    throw RemoteError(fmt::format("접속 실패({})", e.kind()));
  }
  if (c.status != 200) throw RemoteError(fmt::format("판단 서버 오류 HTTP {}", c.status));
  if (!c.is_object) throw RemoteError("판단 서버의 스캔 응답을 읽지 못함");
  return c.json.get<ScanAnswer>();
}

AnswerEnvelope RemoteEngine::request(const ReducedCompany& company, const Evidence& evidence,
                                     const Options& options, const SharedTable& shared, bool second_pass,
                                     const std::optional<AiResult>& ai_result) {
  if (disabled()) throw RemoteError(disabled_reason());
  ojson body = ojson::object();
  body["company"] = company;
  body["evidence"] = evidence;
  body["options"] = options;
  // The shared table travels as one JSON object with the number as key and its token as value.
  ojson table = ojson::object();
  for (const auto& [number, token] : shared) table[number] = token;
  body["shared"] = std::move(table);
  body["second_pass"] = second_pass;
  // The key is sent in both cases, with null standing for "no AI result yet".
  if (ai_result)
    body["ai_result"] = *ai_result;
  else
    body["ai_result"] = nullptr;
  body["client_version"] = options_.client_version;
  // Serialized once, before the loop, so each attempt sends the same text.
  const std::string text = dump(body);

  std::string last;
  for (int k = 1; k <= kAttempts; ++k) {
    Call c;
    try {
      c = send("POST", "/v1/judge", text, options_.timeout);
    } catch (const sources::TransportError& e) {
      last = fmt::format("접속 실패({})", e.kind());
      // The pause grows with the attempt: 2, 4, then 6 seconds after a failed connection, against
      // 3, 6 and 9 after a busy or gateway status below.
      clock_.sleep(2.0 * k);
      continue;
    }
    switch (c.status) {
      case 200: {
        // When the body is not an object, or has no usage object, this is empty and the counts
        // below come out as 0.
        const ojson usage =
            c.json.contains("usage") && c.json["usage"].is_object() ? c.json["usage"] : ojson::object();
        {
          std::lock_guard lock(state_mutex_);
          // A 200 answer proves the server was reached, so the streak ends here even if the body
          // turns out unreadable. Usage is also booked before the envelope is parsed, so tokens
          // already spent count although the request may still fail.
          streak_ = 0;
          input_tokens_ += count_of(usage, "input_tokens");
          output_tokens_ += count_of(usage, "output_tokens");
          if (auto it = c.json.find("rule_version"); it != c.json.end() && it->is_string())
            rule_version_ = it->get<std::string>();
        }
        add_calls(count_of(usage, "count"));
        if (!c.is_object) throw RemoteError("판단 서버의 판단 응답을 읽지 못함 (JSON 아님)");
        try {
          return c.json.get<AnswerEnvelope>();
        } catch (const records::RecordFormatError&) {
          throw RemoteError("판단 서버의 판단 응답 형식이 올바르지 않음");
        }
      }
      case 401:
      case 402:
      case 403:
      case 409: {
        // Repeating a refused request would not help, so the engine is stopped with the server's
        // reason and the caller gets the same text.
        const std::string reason = refusal(c.json, c.status, "판단");
        stop(reason);
        throw RemoteError(reason);
      }
      case 426:
        stop(kUpdateNeeded);
        throw RemoteError(kUpdateNeeded);
      case 429:
        // A 429 has two meanings. With daily_cap true it ends the work: the cap is marked, then
        // the engine stopped. Without it the server is only busy, and the case falls through to
        // the pause and next attempt.
        if (auto it = c.json.find("daily_cap"); it != c.json.end() && it->is_boolean() && it->get<bool>()) {
          set_daily_cap();
          std::string reason = error_text(c.json);
          if (reason.empty()) reason = kDailyCap;
          stop(reason);
          throw RemoteError(reason);
        }
        [[fallthrough]];
      case 502:
      case 503:
      case 504:
        last = fmt::format("HTTP {}", c.status);
        clock_.sleep(3.0 * k);
        // Inside the switch, continue applies to the for loop and so starts the next attempt.
        continue;
      default:
        // Other statuses, 500 among them, fail this request at once without a retry and without
        // touching the streak. Only the start of the body is quoted, to keep the message short.
        throw RemoteError(
            fmt::format("판단 서버 오류 HTTP {}: {}", c.status, util::first_chars(c.body, kBodyQuoteChars)));
    }
  }

  // Reached only when all attempts failed in a passing way. The streak counts requests, not
  // attempts: five failed requests, or fifteen attempts with no 200 between them, stop the engine.
  // The count is copied so that stop runs after the lock is released.
  int streak;
  {
    std::lock_guard lock(state_mutex_);
    streak = ++streak_;
  }
  if (streak >= FAIL_STREAK_STOP) stop(fmt::format("판단 서버 연결 실패가 {}번 이어짐 ({})", streak, last));
  throw RemoteError("판단 서버 요청 실패: " + last);
}

std::map<std::string, SentNotice> RemoteEngine::notify(std::int64_t found, std::int64_t partial,
                                                       const std::vector<std::string>& emails,
                                                       const std::string& day, bool test) {
  ojson to = ojson::array();
  for (const auto& e : emails) {
    const std::string a(util::trim_space(e));
    if (a.empty()) continue;
    to.push_back(a);
    // At most two addresses are sent; blank ones are skipped before counting, so they do not use
    // up a place.
    if (to.size() == 2) break;
  }
  ojson body = ojson::object();
  body["found"] = found;
  body["partial"] = partial;
  body["emails"] = std::move(to);
  body["day"] = day;
  body["test"] = test;
  Call c;
  try {
    c = send("POST", "/v1/notify", dump(body), kNotifyTimeout);
  } catch (const sources::TransportError& e) {
    throw RemoteError(fmt::format("판단 서버 접속 실패({})", e.kind()));
  }
  if (c.status == 404)
    throw RemoteError("판단 서버가 아직 알림을 지원하지 않는 버전입니다 (서버 0.8.0 이상 필요)");
  if (c.status != 200) {
    std::string e = error_text(c.json);
    throw RemoteError(e.empty() ? fmt::format("HTTP {}", c.status) : e);
  }
  std::map<std::string, SentNotice> sent;
  if (auto it = c.json.find("sent"); it != c.json.end() && it->is_object()) {
    for (const auto& [who, v] : it->items()) {
      // ok starts as false, so an entry of an unexpected shape is reported as not sent, not as
      // delivered.
      SentNotice n;
      if (v.is_object()) {
        if (auto ok = v.find("ok"); ok != v.end() && ok->is_boolean()) n.ok = ok->get<bool>();
        if (auto m = v.find("message"); m != v.end() && m->is_string()) n.message = m->get<std::string>();
      }
      sent[who] = std::move(n);
    }
  }
  return sent;
}

void RemoteEngine::feedback(const FeedbackPayload& report) {
  // Copies four named fields and nothing else, so a field added to the payload is not sent until
  // it is listed here.
  ojson body = ojson::object();
  body["rule_version"] = report.rule_version;
  body["kind"] = report.kind;
  body["source_type"] = report.source_type;
  body["confidence"] = report.confidence;
  Call c;
  try {
    c = send("POST", "/v1/feedback", dump(body), kFeedbackTimeout);
  } catch (const sources::TransportError& e) {
    throw RemoteError(fmt::format("판단 서버 접속 실패({})", e.kind()));
  }
  if (c.status == 404)
    throw RemoteError("판단 서버가 아직 오판 신고를 받지 않는 버전입니다 (서버 0.5.0 이상 필요)");
  if (c.status != 200) {
    std::string e = error_text(c.json);
    throw RemoteError(e.empty() ? fmt::format("HTTP {}", c.status) : e);
  }
}

std::int64_t RemoteEngine::input_tokens() const { return util::locked_copy(state_mutex_, input_tokens_); }

std::int64_t RemoteEngine::output_tokens() const { return util::locked_copy(state_mutex_, output_tokens_); }

std::string RemoteEngine::rule_version() const { return util::locked_copy(state_mutex_, rule_version_); }

int RemoteEngine::fail_streak() const { return util::locked_copy(state_mutex_, streak_); }

std::string RemoteEngine::status_text() const { return util::locked_copy(state_mutex_, status_); }

// Parses a copy of the last health answer, so no lock is held while parsing. Before the first
// successful check the text is "{}" and the list comes out empty.
std::vector<std::string> RemoteEngine::notify_channels() const {
  const auto j = ojson::parse(status_text(), nullptr, false);
  std::vector<std::string> out;
  if (j.is_discarded() || !j.is_object()) return out;
  if (auto it = j.find("notify_channels"); it != j.end() && it->is_array())
    for (const auto& e : *it)
      if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

std::string RemoteEngine::notify_from() const {
  const auto j = ojson::parse(status_text(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return {};
  if (auto it = j.find("notify_from"); it != j.end() && it->is_string()) return it->get<std::string>();
  return {};
}

}  // namespace telvane::judging
