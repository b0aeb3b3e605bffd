/*
 * Turns a list of loosely written business numbers into a map of status records by querying a web
 * service in batches. Numbers are first reduced to unique ten-digit strings, then each batch is
 * posted as JSON and its answer is parsed into one shared result map. The map is returned only
 * when every batch succeeded: a transport, HTTP or parsing failure throws and discards what
 * earlier batches collected. Text taken from a transport error or a response body passes through
 * the key mask before it enters a message.
 */
#include "sources/nts.h"

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "records/json_fields.h"
#include "sources/http.h"
#include "store/secret_mask.h"
#include "util/utf8.h"

namespace telvane::sources {

namespace {

using records::detail::text_of;

}  // namespace

namespace detail {

std::vector<std::string> nts_numbers(const std::vector<std::string>& numbers) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& n : numbers) {
    std::string digits;
    for (char c : n)
      if (c >= '0' && c <= '9') digits += c;
    // insert copies the digits, so they can still be moved into out below.
    if (!seen.insert(digits).second) continue;
    if (digits.size() == 10) out.push_back(std::move(digits));
  }
  return out;
}

// An answer without a data array adds nothing and raises no error; a later record with the same
// b_no replaces the earlier one.
void parse_nts_answer(const nlohmann::json& answer, std::map<std::string, NtsStatus>& out) {
  if (!answer.is_object()) return;
  auto data = answer.find("data");
  if (data == answer.end() || !data->is_array()) return;
  for (const auto& item : *data) {
    std::string b_no = text_of(item, "b_no");
    if (b_no.empty()) continue;
    NtsStatus status;
    status.state = text_of(item, "b_stt");
    status.end_dt = text_of(item, "end_dt");
    status.tax_type = text_of(item, "tax_type");
    // An unregistered number is recognised by an empty b_stt and the wording in tax_type, so its
    // state is derived from that text; a state that is already filled is left alone.
    if (status.state.empty() && status.tax_type.find("등록되지 않은") != std::string::npos)
      status.state = "미등록";
    out[b_no] = std::move(status);
  }
}

std::string mask_key(std::string text, const std::string& key) {
  return store::mask_values(std::move(text), {key});
}

}  // namespace detail

std::map<std::string, NtsStatus> lookup(const std::string& service_key,
                                        const std::vector<std::string>& numbers, double timeout,
                                        const std::string& base_url) {
  std::map<std::string, NtsStatus> result;
  const auto todo = detail::nts_numbers(numbers);
  if (todo.empty()) return result;

  // The path constant starts with '/', so trailing slashes are dropped to avoid a double one.
  std::string base = base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const bool pre_encoded = service_key.find('%') != std::string::npos;

  HttpClientOptions options;
  options.timeout = timeout;
  HttpClient http(std::move(options));

  // For 250 numbers the ranges are 0-100, 100-200 and 200-250; min keeps the last one inside the
  // list.
  for (std::size_t start = 0; start < todo.size(); start += kNtsBatchSize) {
    std::size_t end = std::min(todo.size(), start + kNtsBatchSize);
    nlohmann::json body = {{"b_no", std::vector<std::string>(todo.begin() + start, todo.begin() + end)}};
    HttpRequest req;
    if (pre_encoded) {
      // Already URL-encoded: appended as written so that it is not encoded twice.
      req = HttpRequest::post_json(
          base + std::string(kNtsStatusPath) + "?serviceKey=" + service_key + "&returnType=JSON", body,
          timeout);
    } else {
      req = HttpRequest::post_json(base + std::string(kNtsStatusPath), body, timeout);
      req.query = {{"serviceKey", service_key}, {"returnType", "JSON"}};
    }

    HttpResponse resp;
    try {
      resp = http.send(req);
    } catch (const TransportError& e) {
      throw NtsError("국세청 상태조회 접속 실패: " + detail::mask_key(e.what(), service_key));
    }
    if (resp.status == 401 || resp.status == 403)
      throw NtsError(
          "국세청 상태조회 인증 실패 - NTS_SERVICE_KEY(Decoding 키)와 활용신청 승인 여부를 확인하세요.");
    if (resp.status != 200)
      throw NtsError("국세청 상태조회 오류 HTTP " + std::to_string(resp.status) + ": " +
                     detail::mask_key(std::string(util::first_chars(resp.body, 200)), service_key));
    nlohmann::json answer;
    if (!resp.parse_json(answer))
      throw NtsError("국세청 상태조회 응답 해석 실패: " +
                     detail::mask_key(std::string(util::first_chars(resp.body, 200)), service_key));
    detail::parse_nts_answer(answer, result);
  }
  return result;
}

}  // namespace telvane::sources
