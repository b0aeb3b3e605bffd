/*
 * Queries a Google search API over HTTP and turns its JSON answers into SearchItem records. A
 * search first takes a slot, which enforces the spacing and the call limit, then posts the query
 * with retries, exchanges Google's intermediate /goto links for real ones when that is enabled,
 * and parses the result. The functions in detail work on JSON alone. Counters and the stop flag
 * are guarded by mutex_, request spacing by spacing_mutex_, and where both are needed
 * spacing_mutex_ is taken first. Once the client is stopped, later searches return nothing without
 * a request.
 */
#include "sources/google.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "analysis/normalize.h"
#include "records/json_fields.h"
#include "sources/http.h"
#include "util/locked.h"
#include "util/log.h"
#include "util/text_util.h"
#include "util/utf8.h"

namespace telvane::sources {

namespace {

// Attempts in total, the first one included.
constexpr int kSearchAttempts = 3;
constexpr int kResolveRounds = 4;
constexpr double kResolveExtraTimeout = 20;

const char* const kAuthReason = "인증 실패 - .env의 SERPER_API_KEY를 확인하세요";
const char* const kCreditReason = "크레딧 소진 - serper.dev 계정에서 크레딧을 충전하세요";

using records::detail::text_of;

std::string cleaned(const nlohmann::json& obj, const char* key) {
  return analysis::clean_text(text_of(obj, key));
}

// Links skip clean_text and lose only the whitespace around them, so the address itself is
// unchanged.
std::string trimmed_link(const nlohmann::json& obj, const char* key) {
  return std::string(util::trim_space(text_of(obj, key)));
}

void append_part(std::string& out, const std::string& part) {
  if (part.empty()) return;
  if (!out.empty()) out += ' ';
  out += part;
}

// Attributes come as an object of name → value; a list of {name, value} is read the same way.
void append_attributes(std::string& out, const nlohmann::json& obj) {
  if (!obj.is_object()) return;
  auto it = obj.find("attributes");
  if (it == obj.end()) return;
  auto add = [&](const std::string& name, const std::string& value) {
    // A pair is dropped only when both sides are empty. Values that are not strings are written as
    // JSON, so a number 1998 becomes "1998".
    std::string n = analysis::clean_text(name), v = analysis::clean_text(value);
    if (n.empty() && v.empty()) return;
    append_part(out, n + ": " + v);
  };
  if (it->is_object()) {
    for (auto a = it->begin(); a != it->end(); ++a)
      add(a.key(), a.value().is_string() ? a.value().get<std::string>() : a.value().dump());
  } else if (it->is_array()) {
    for (const auto& a : *it) add(text_of(a, "name"), text_of(a, "value"));
  }
}

// Gives one null check for a missing key, a wrong type and a parent that is no object. The pointer
// refers into obj and is valid only while obj lives and the list stays in place.
const nlohmann::json* list_of(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_array()) return nullptr;
  return &*it;
}

// A positive number of seconds, or 0 when retryAfter is missing, not a number or not positive.
double retry_after_of(const nlohmann::json& resolved) {
  if (!resolved.is_object()) return 0;
  auto it = resolved.find("retryAfter");
  if (it == resolved.end() || !it->is_number()) return 0;
  double v = it->get<double>();
  return v > 0 ? v : 0;
}

using util::lower_ascii;

}  // namespace

bool is_goto(std::string_view url) {
  auto parts = parse_url(util::trim_space(url));
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return false;
  std::string_view host = parts->host;
  if (host.substr(0, 4) == "www.") host.remove_prefix(4);
  if (host.substr(0, 7) != "google.") return false;
  // What follows "google." is a country domain: one or two labels of letters (com, de, co.kr).
  std::string_view tld = host.substr(7);
  if (tld.empty()) return false;
  int labels = 1;
  for (std::size_t i = 0; i < tld.size(); ++i) {
    char c = tld[i];
    if (c == '.') {
      // Rejects a leading, trailing or doubled dot, so each counted dot separates two non-empty
      // labels.
      if (i == 0 || i + 1 == tld.size() || tld[i - 1] == '.') return false;
      ++labels;
    } else if (c < 'a' || c > 'z') {
      return false;
    }
  }
  if (labels > 2) return false;
  // Tests only the start of the path, so "/goto/x" counts as well.
  return std::string_view(parts->path).substr(0, 5) == "/goto";
}

namespace detail {

int count_goto(const nlohmann::json& answer) {
  int n = 0;
  if (const auto* organic = list_of(answer, "organic"))
    for (const auto& r : *organic)
      if (is_goto(text_of(r, "link"))) ++n;
  return n;
}

// Accepts two shapes: an "organic" list matched by position, or a list of old and new links
// matched by the old link. Changes answer in place and returns how many links were replaced.
int merge_resolve(nlohmann::json& answer, const nlohmann::json& resolved) {
  // The contains test must come first, because operator[] on a non-const object would insert a
  // missing key.
  auto* organic = answer.is_object() && answer.contains("organic") && answer["organic"].is_array()
                      ? &answer["organic"]
                      : nullptr;
  if (!organic) return 0;
  // The new link for each organic position; empty when the answer offers none.
  std::vector<std::string> fresh(organic->size());
  if (const auto* by_position = list_of(resolved, "organic")) {
    // Stops at the shorter list; positions beyond it stay empty and keep their old link.
    for (std::size_t i = 0; i < fresh.size() && i < by_position->size(); ++i) {
      const auto& entry = (*by_position)[i];
      std::string link = trimmed_link(entry, "link");
      fresh[i] = link.empty() ? trimmed_link(entry, "resolved") : link;
    }
  } else {
    const auto* pairs = list_of(resolved, "results");
    if (!pairs) pairs = list_of(resolved, "links");
    if (!pairs) return 0;
    std::map<std::string, std::string> map;
    for (const auto& entry : *pairs) {
      std::string from = text_of(entry, "link");
      if (from.empty()) from = text_of(entry, "url");
      std::string to = text_of(entry, "resolved");
      if (to.empty()) to = text_of(entry, "resolvedUrl");
      // For a repeated old link, emplace keeps the first entry. The key stays untrimmed because
      // the lookup below uses the untrimmed link too.
      if (!from.empty()) map.emplace(from, std::string(util::trim_space(to)));
    }
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      auto it = map.find(text_of((*organic)[i], "link"));
      if (it != map.end()) fresh[i] = it->second;
    }
  }
  int replaced = 0;
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    auto& result = (*organic)[i];
    // Only intermediate links are replaced; a real link stays even if the answer offers another
    // one.
    if (!result.is_object() || !is_goto(text_of(result, "link"))) continue;
    // No new link, or one that is itself intermediate, leaves the old one for another round. If
    // three links get a real, an empty and an intermediate answer, the result is 1 and two remain.
    if (fresh[i].empty() || is_goto(fresh[i])) continue;
    result["link"] = fresh[i];
    ++replaced;
  }
  return replaced;
}

std::vector<records::SearchItem> parse_google_answer(const nlohmann::json& answer) {
  std::vector<records::SearchItem> out;
  auto make = [](std::string title, std::string link, std::string description) {
    records::SearchItem item;
    item.title = std::move(title);
    item.link = std::move(link);
    item.description = std::move(description);
    item.kind = "web";
    item.src = "google";
    return item;
  };

  if (answer.is_object() && answer.contains("knowledgeGraph")) {
    const auto& kg = answer["knowledgeGraph"];
    std::string title = cleaned(kg, "title");
    // Without a title the whole box is skipped, even if it has a phone number.
    if (!title.empty()) {
      std::string website = trimmed_link(kg, "website");
      std::string desc;
      append_part(desc, cleaned(kg, "type"));
      append_part(desc, cleaned(kg, "description"));
      for (const char* key : {"phoneNumber", "phone", "address"}) {
        std::string v = cleaned(kg, key);
        if (!v.empty()) append_part(desc, std::string(key) + ": " + v);
      }
      append_attributes(desc, kg);
      // The description names the website even when the link field below is left empty.
      if (!website.empty()) append_part(desc, "홈페이지: " + analysis::clean_text(website));
      out.push_back(make(title + " (구글 정보상자)", is_goto(website) ? std::string() : website, desc));
    }
  }

  if (const auto* organic = list_of(answer, "organic")) {
    for (const auto& r : *organic) {
      std::string link = trimmed_link(r, "link");
      if (link.empty()) continue;
      std::string desc = cleaned(r, "snippet");
      append_attributes(desc, r);
      // An intermediate link is not passed on: the item keeps its title and snippet, but its link
      // is empty and unresolved is set.
      bool intermediate = is_goto(link);
      auto item = make(cleaned(r, "title"), intermediate ? std::string() : link, desc);
      if (intermediate) item.unresolved = true;
      out.push_back(std::move(item));
    }
  }

  if (const auto* places = list_of(answer, "places")) {
    for (const auto& p : *places) {
      // Unlike an organic result, a place without a website is kept, because its address and phone
      // number are useful by themselves.
      std::string website = trimmed_link(p, "website");
      std::string desc;
      append_part(desc, cleaned(p, "address"));
      append_part(desc, cleaned(p, "phoneNumber"));
      append_part(desc, cleaned(p, "category"));
      out.push_back(
          make(cleaned(p, "title") + " (구글 지도)", is_goto(website) ? std::string() : website, desc));
    }
  }
  return out;
}

std::string resolve_info(const nlohmann::json& resolved) {
  std::vector<std::string> keys;
  if (resolved.is_object())
    for (auto it = resolved.begin(); it != resolved.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  if (keys.size() > 12) keys.resize(12);
  std::string out = fmt::format("응답 키: {} retryAfter=", fmt::join(keys, ", "));
  // Shows the raw value, so a retryAfter that is a string, which retry_after_of reads as 0, is
  // still visible here.
  auto it = resolved.is_object() ? resolved.find("retryAfter") : resolved.end();
  out += (resolved.is_object() && it != resolved.end()) ? it->dump() : std::string("없음");
  return out;
}

}  // namespace detail

// The interval is the inverse of rps: 4 per second gives 0.25 s, and zero or less gives 0.2 s.
// Trailing slashes are stripped from the base URL because the request paths begin with one.
GoogleClient::GoogleClient(std::string api_key, int max_calls, double timeout, double rps, bool resolve,
                           double resolve_wait, std::string base_url, util::Clock& clock)
    : base_url_(std::move(base_url)),
      max_calls_(max_calls),
      timeout_(timeout),
      interval_(rps > 0 ? 1.0 / rps : 0.2),
      resolve_(resolve),
      resolve_wait_(std::max(0.0, resolve_wait)),
      clock_(clock) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
  HttpClientOptions options;
  options.timeout = timeout;
  // As a default header the key goes out with every request of this client, so the calls below do
  // not set it.
  options.default_headers.set("X-API-KEY", std::move(api_key));
  http_ = std::make_unique<HttpClient>(std::move(options));
}

GoogleClient::~GoogleClient() = default;

// These getters copy under mutex_, so they can be called while searches run. Two calls in a row
// may still see different moments.
int GoogleClient::calls() const { return util::locked_copy(mutex_, calls_); }
int GoogleClient::goto_seen() const { return util::locked_copy(mutex_, goto_seen_); }
int GoogleClient::goto_resolved() const { return util::locked_copy(mutex_, goto_resolved_); }
int GoogleClient::resolve_errors() const { return util::locked_copy(mutex_, resolve_errors_); }
std::string GoogleClient::last_resolve_info() const { return util::locked_copy(mutex_, last_resolve_info_); }
bool GoogleClient::disabled() const { return util::locked_copy(mutex_, disabled_); }
int GoogleClient::search_failures() const { return util::locked_copy(mutex_, search_failures_); }

std::string GoogleClient::disabled_reason() const { return util::locked_copy(mutex_, disabled_reason_); }

namespace {
// Caller holds the client's lock.
void stop_locked(bool& disabled, std::string& disabled_reason, const std::string& reason) {
  // The first reason wins and the warning is logged once, even if several threads fail together.
  if (disabled) return;
  disabled = true;
  disabled_reason = reason;
  util::log_warning("구글 검색 중단: {} (네이버 검색으로만 계속합니다)", reason);
}
}  // namespace

void GoogleClient::stop(const std::string& reason) {
  std::lock_guard lock(mutex_);
  stop_locked(disabled_, disabled_reason_, reason);
}

bool GoogleClient::take_slot() {
  // Slot takers queue on the spacing lock, which is held while sleeping, so searches of all
  // threads start the interval apart. Counters and the stop flag have their own lock: a worker
  // asking for them never waits behind the queue of searches.
  std::lock_guard spacing(spacing_mutex_);
  {
    std::lock_guard lock(mutex_);
    if (disabled_) return false;
    // With a limit of 100 the 101st request for a slot stops the client. The spacing lock is held
    // from this test to the increment, so two threads cannot both take the last slot.
    if (calls_ >= max_calls_) {
      std::string reason = "이번 실행 상한(" + std::to_string(max_calls_) + "회) 도달";
      stop_locked(disabled_, disabled_reason_, reason);
      util::log_info("구글 검색: {} - 나머지 업체는 네이버만 사용", reason);
      return false;
    }
  }
  const double start = spacing_.wait(clock_, interval_);
  std::lock_guard lock(mutex_);
  if (disabled_) return false;  // stopped by another thread while this one waited its turn
  // Recorded only after the second check, so a turn given up because of a stop neither delays the
  // next search nor counts as a call.
  spacing_.record(start);
  ++calls_;
  return true;
}

std::vector<records::SearchItem> GoogleClient::search(const std::string& query, int num) {
  bool spent = false;
  return search(query, num, spent);
}

// An empty result with spent false means that no slot was given; with spent true, the search found
// nothing or failed. All attempts of one search share one slot and count as one call.
std::vector<records::SearchItem> GoogleClient::search(const std::string& query, int num, bool& spent) {
  spent = take_slot();
  if (!spent) return {};
  nlohmann::json body = {{"q", query}, {"gl", "kr"}, {"hl", "ko"}, {"num", num}};
  for (int n = 1; n <= kSearchAttempts; ++n) {
    HttpResponse resp;
    try {
      resp = http_->send(HttpRequest::post_json(base_url_ + "/search", body, timeout_));
    } catch (const TransportError& e) {
      util::log_warning("구글 검색 접속 실패({}) {}, 재시도 {}", e.kind(), query, n);
      // The pause grows with the attempt: 2 s after the first failure, 4 s after the second.
      clock_.sleep(2.0 * n);
      continue;
    }
    if (resp.status == 200) {
      nlohmann::json answer = resp.json();
      // Counted before resolving, so goto_seen_ holds what the search delivered, whatever is
      // replaced afterwards.
      int seen = detail::count_goto(answer);
      {
        std::lock_guard lock(mutex_);
        goto_seen_ += seen;
      }
      if (resolve_ && seen > 0) resolve_links(answer);
      return detail::parse_google_answer(answer);
    }
    // Rejected credentials would fail for every query, so this stops the client for all threads
    // instead of counting one failed search.
    if (resp.status == 401 || resp.status == 403) {
      stop(kAuthReason);
      return {};
    }
    std::string head(util::first_chars(resp.body, 200));
    // Status 400 can also mean an ordinary bad request, so the body must mention credit, in any
    // letter case, before the client is stopped.
    if ((resp.status == 400 || resp.status == 402) && lower_ascii(head).find("credit") != std::string::npos) {
      stop(kCreditReason);
      return {};
    }
    // Rate limiting and server errors may pass, so they are retried; other statuses fail at once.
    if (resp.status == 429 || resp.status >= 500) {
      clock_.sleep(3.0 * n);
      continue;
    }
    util::log_warning("구글 검색 오류 HTTP {}: {}", resp.status, head);
    count_failure();
    return {};
  }
  // Reached when each attempt ended in a connection failure, a 429 or a server error.
  count_failure();
  return {};
}

void GoogleClient::count_failure() {
  std::lock_guard lock(mutex_);
  ++search_failures_;
}

// Each round posts the answer with the links replaced so far. On any early return the remaining
// intermediate links stay in it, and parse_google_answer marks them as unresolved.
void GoogleClient::resolve_links(nlohmann::json& answer) {
  // Limits the waiting between rounds; it is not checked while a request is running.
  const double deadline = clock_.monotonic() + resolve_wait_;
  for (int round = 0; round < kResolveRounds; ++round) {
    HttpResponse resp;
    try {
      resp = http_->send(
          HttpRequest::post_json(base_url_ + "/resolve", answer, timeout_ + kResolveExtraTimeout));
    } catch (const TransportError& e) {
      std::lock_guard lock(mutex_);
      ++resolve_errors_;
      last_resolve_info_ = "접속 실패(" + e.kind() + ")";
      return;
    }
    if (resp.status != 200) {
      std::lock_guard lock(mutex_);
      ++resolve_errors_;
      last_resolve_info_ =
          "HTTP " + std::to_string(resp.status) + ": " + std::string(util::first_chars(resp.body, 150));
      return;
    }
    nlohmann::json resolved;
    if (!resp.parse_json(resolved)) {
      std::lock_guard lock(mutex_);
      last_resolve_info_ = "응답 해석 실패";
      return;
    }
    // Needs no lock, since the answer belongs to this search alone; only the counters are shared.
    int replaced = detail::merge_resolve(answer, resolved);
    {
      std::lock_guard lock(mutex_);
      last_resolve_info_ = detail::resolve_info(resolved);
      goto_resolved_ += replaced;
    }
    if (detail::count_goto(answer) == 0) return;
    double wait = retry_after_of(resolved);
    // Goes on only if the service named a wait that ends by the deadline. With 10 s allowed and 7
    // s gone, a retryAfter of 3 is waited out and one of 4 ends the rounds.
    if (wait <= 0 || clock_.monotonic() + wait > deadline) return;
    clock_.sleep(wait);
  }
}

}  // namespace telvane::sources
