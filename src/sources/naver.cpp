/*
 * Queries two search endpoints over one HttpClient and turns their JSON answers into SearchItem
 * lists. Both web and local go through request, which takes a turn in throttle before each
 * attempt, sorts the outcome by status or transport error, and returns parsed JSON or throws. The
 * two callers treat the same exceptions differently: web turns a refused key or a run of failures
 * into an OrderlyStop, while local carries on with an empty list. Threads sharing a client share
 * its pacing, its counters and the failure streak that makes searches still retrying give up.
 */
#include "sources/naver.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "analysis/normalize.h"
#include "records/json_fields.h"
#include "sources/http.h"
#include "store/secret_mask.h"
#include "util/errors.h"
#include "util/locked.h"
#include "util/log.h"
#include "util/output_mask.h"
#include "util/utf8.h"

namespace telvane::sources {

namespace {

constexpr int kMaxAttempts = 4;
constexpr int kLocalMaxDisplay = 5;
constexpr std::size_t kShownBodyChars = 200;

// Builds the text that web and local put in their messages, such as "401 " followed by the body.
// request already passes a masked and shortened body; the cut here keeps the limit for other
// callers.
std::string auth_text(int status, std::string_view body) {
  return std::to_string(status) + " " + std::string(util::first_chars(body, kShownBodyChars));
}

using records::detail::text_of;

// The objects of the answer's `items` list, each made into a result item.
template <class Make>
std::vector<records::SearchItem> items_from(const nlohmann::json& answer, Make make) {
  // An answer that is no object, or has no `items` array, gives an empty list, so the empty object
  // request returns for statuses such as 400 becomes "no results". Entries that are not objects
  // are skipped and the rest keep their order.
  std::vector<records::SearchItem> out;
  if (!answer.is_object()) return out;
  auto items = answer.find("items");
  if (items == answer.end() || !items->is_array()) return out;
  out.reserve(items->size());
  for (const auto& it : *items)
    if (it.is_object()) out.push_back(make(it));
  return out;
}

// The fields web documents and local places share.
records::SearchItem basic_item(const nlohmann::json& it, const char* kind) {
  records::SearchItem item;
  item.title = analysis::clean_text(text_of(it, "title"));
  // The link is taken as it stands, while the shown texts go through clean_text.
  item.link = text_of(it, "link");
  item.description = analysis::clean_text(text_of(it, "description"));
  item.kind = kind;
  return item;
}

std::string strip_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

namespace detail {

std::vector<records::SearchItem> parse_web_items(const nlohmann::json& answer) {
  return items_from(answer, [](const nlohmann::json& it) { return basic_item(it, "web"); });
}

std::vector<records::SearchItem> parse_local_items(const nlohmann::json& answer) {
  return items_from(answer, [](const nlohmann::json& it) {
    records::SearchItem item = basic_item(it, "local");
    item.category = analysis::clean_text(text_of(it, "category"));
    item.address = analysis::clean_text(text_of(it, "address"));
    item.road_address = analysis::clean_text(text_of(it, "roadAddress"));
    return item;
  });
}

}  // namespace detail

NaverAuthError::NaverAuthError(int status, std::string_view body)
    : std::runtime_error(auth_text(status, body)), status_(status) {}

NaverQuotaExceeded::NaverQuotaExceeded(std::string_view body)
    : std::runtime_error("네이버 호출 한도 초과(429): " +
                         std::string(util::first_chars(body, kShownBodyChars))) {}

NaverUnavailable::NaverUnavailable(std::string_view failure, std::string_view query)
    : std::runtime_error("네이버 검색 실패(" + std::string(failure) + "): " + std::string(query)) {}

// The keys are copied into keys_ rather than moved, because the body below still moves the
// parameters into the headers. The interval is seconds between starts: rps 4 gives 0.25, and zero
// or a negative rps counts as 1.
NaverClient::NaverClient(std::string client_id, std::string client_secret, std::string base_url, int rps,
                         double timeout, util::Clock& clock)
    : keys_{client_id, client_secret},
      base_url_(strip_trailing_slashes(std::move(base_url))),
      timeout_(timeout),
      interval_(1.0 / std::max(1, rps)),
      clock_(clock) {
  HttpClientOptions options;
  options.timeout = timeout;
  options.connect_timeout = std::min(timeout, 10.0);
  options.default_headers.set("X-NCP-APIGW-API-KEY-ID", std::move(client_id));
  options.default_headers.set("X-NCP-APIGW-API-KEY", std::move(client_secret));
  http_ = std::make_unique<HttpClient>(std::move(options));
}

// Defined here because the header only forward-declares HttpClient, and unique_ptr needs the
// complete type to delete it.
NaverClient::~NaverClient() = default;

std::string NaverClient::shown_body(std::string_view body) const {
  // Masking must come before the cut, since a key split at the limit would no longer match its
  // full value.
  std::string masked = util::mask_output(store::mask_values(std::string(body), keys_));
  return std::string(util::first_chars(masked, kShownBodyChars));
}

int NaverClient::calls() const { return util::locked_copy(mutex_, calls_); }

int NaverClient::unanswered() const { return util::locked_copy(mutex_, unanswered_); }

void NaverClient::count_unanswered() {
  std::lock_guard lock(mutex_);
  ++unanswered_;
}

void NaverClient::throttle() {
  // The sleep happens under the lock on purpose: it is what spaces the starts of all threads.
  std::lock_guard lock(mutex_);
  // Counts attempts, not searches: a search that fails four times adds 4 to calls_ but 1 to
  // unanswered_. Code that needs this mutex, such as count_unanswered, waits while a turn is being
  // slept out.
  spacing_.take_turn(clock_, interval_);
  ++calls_;
}

nlohmann::json NaverClient::request(const std::string& path,
                                    std::vector<std::pair<std::string, std::string>> query,
                                    const std::string& text) {
  HttpRequest req = HttpRequest::get(base_url_ + path, timeout_);
  req.query = std::move(query);
  std::string failure;
  // All kinds of failure share one attempt counter. After two connection errors, a 429 on attempt
  // 3 throws at once, without a 429 wait of its own.
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    // Once the stop is due, searches still running on other threads give up at once.
    if (failed_in_a_row_.load() >= kNaverFailuresBeforeStop) throw NaverUnavailable("중단", text);
    throttle();
    HttpResponse resp;
    try {
      resp = http_->send(req);
    } catch (const TransportError& e) {
      util::log_warning("네이버 호출 실패({}) {}, 재시도 {}", e.kind(), text, attempt);
      failure = e.kind();
      // Waits grow with the attempt number: 2, 4, 6 seconds here, against 5 and 10 for a 429 and
      // 3, 6, 9 for server errors.
      clock_.sleep(2.0 * attempt);
      continue;
    }
    if (resp.status < 500) failed_in_a_row_.store(0);  // the service answered
    if (resp.status == 200) return resp.json();
    if (resp.status == 429) {
      if (attempt >= 3) throw NaverQuotaExceeded(shown_body(resp.body));
      clock_.sleep(5.0 * attempt);
      continue;
    }
    // A refused key is not retried and not counted as unanswered; web and local each decide what
    // it means.
    if (resp.status == 401 || resp.status == 403) throw NaverAuthError(resp.status, shown_body(resp.body));
    if (resp.status >= 500) {
      failure = "HTTP " + std::to_string(resp.status);
      clock_.sleep(3.0 * attempt);
      continue;
    }
    util::log_warning("네이버 응답 {}: {} (query={})", resp.status, shown_body(resp.body), text);
    count_unanswered();
    if (resp.status == 404) {
      // No such search at that address: a wrong NAVER_BASE_URL, not a company without results.
      ++failed_in_a_row_;
      throw NaverUnavailable("HTTP 404", text);
    }
    // Other statuses, such as 400, are not retried: the search is logged, counted and read as
    // having no items.
    return nlohmann::json::object();
  }
  util::log_warning("네이버 호출 반복 실패: {}", text);
  count_unanswered();
  ++failed_in_a_row_;
  // `failure` is set by now, because only a transport error or a 5xx can use up the last attempt;
  // a 429 that late has already thrown.
  throw NaverUnavailable(failure, text);
}

std::vector<records::SearchItem> NaverClient::web(const std::string& query, int display) {
  nlohmann::json answer;
  try {
    answer = request(
        "/search/v1/webkr",
        {{"query", query}, {"display", std::to_string(display)}, {"start", "1"}, {"format", "json"}}, query);
  } catch (const NaverAuthError& e) {
    throw util::OrderlyStop(std::string("[네이버 인증 오류 ") + e.what() +
                            "] NAVER_CLIENT_ID/SECRET이 맞는지, 그 애플리케이션에 '웹문서' API가 들어 있는지 "
                            "확인하세요.");
  } catch (const NaverUnavailable& e) {
    // The streak is read after request has raised it: with failures at 1 and 2 the exception goes
    // on to the caller, and at 3 the command stops.
    if (failed_in_a_row_.load() < kNaverFailuresBeforeStop) throw;
    throw util::OrderlyStop(fmt::format(
        "[네이버 연결 오류] 네이버 검색({})이 연달아 {}번 응답하지 않아 작업을 멈춥니다 (마지막: {}). 인터넷 "
        "연결과 NAVER_BASE_URL 설정을 확인하세요. 확인하지 못한 업체는 날짜가 그대로여서 다음 실행 때 "
        "확인합니다.",
        base_url_, kNaverFailuresBeforeStop, e.what()));
  }
  return detail::parse_web_items(answer);
}

std::vector<records::SearchItem> NaverClient::local(const std::string& query, int display) {
  // Nothing here sets the flag back, so after one refusal later calls return without sending.
  if (local_disabled_.load()) return {};
  nlohmann::json answer;
  try {
    answer = request("/search/v1/local",
                     {{"query", query},
                      {"display", std::to_string(std::min(display, kLocalMaxDisplay))},
                      {"format", "json"}},
                     query);
  } catch (const NaverAuthError& e) {
    // exchange returns the earlier value, so when several threads are refused together only the
    // first logs the warning.
    if (!local_disabled_.exchange(true)) {
      util::log_warning(
          "네이버 지역 검색 인증 실패({}) → 오늘은 지역 검색 없이 진행합니다. API HUB 애플리케이션에 '지역' "
          "API를 "
          "추가하세요.",
          e.what());
    }
    return {};
  } catch (const NaverUnavailable&) {
    return {};  // a secondary source: logged and counted, the company goes on without it
  }
  return detail::parse_local_items(answer);
}

}  // namespace telvane::sources
