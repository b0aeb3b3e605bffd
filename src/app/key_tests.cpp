/*
 * Tries the entered API keys with one real request per test and saves them only once the reply
 * shows that they work. Blank input is refused before any network use. The request then runs
 * inside guarded, which turns an exception into a failed outcome. Saving is the last step within
 * the same guard, so a settings file that can't be written also ends as a failed test.
 * outcome_text makes the line to display.
 */
#include "app/key_tests.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <typeinfo>

#include "sources/google.h"
#include "sources/naver.h"
#include "sources/nts.h"
#include "store/settings_store.h"
#include "util/text_util.h"

namespace telvane::app {
namespace {

// A made-up name: the test proves the key, not what is found.
constexpr const char* kProbeQuery = "Orvenna";
// A registration number that exists, so a working key gets a state back.
constexpr const char* kProbeBusinessNumber = "1248100998";

std::string trimmed(const std::string& s) { return std::string(util::trim(s)); }

// Gives the readable type name of an exception, or the raw one if demangling fails. __cxa_demangle
// allocates with malloc, hence std::free as the deleter; the returned string is a copy made before
// that memory is released.
std::string kind_name(const std::exception& e) {
  const char* raw = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status),
                                                   std::free);
  return status == 0 && demangled ? demangled.get() : raw;
}

// Runs the check; any error, of whatever kind, becomes a failed outcome with its text.
KeyTestOutcome guarded(const std::function<KeyTestOutcome()>& check) {
  try {
    return check();
  } catch (const std::exception& e) {
    std::string text = e.what();
    // An exception may carry an empty text. Its type name stands in, so the user never sees a
    // failure without a reason.
    return {false, text.empty() ? kind_name(e) : text, {}};
  } catch (...) {
    return {false, "알 수 없는 오류", {}};
  }
}

// The outcome is marked ok before saving, but an exception from save_settings leaves this
// function, and guarded puts a failed outcome in its place. The caller must therefore run it
// inside guarded.
KeyTestOutcome stored(const store::Config& config, std::string message, const store::SettingsValues& values) {
  KeyTestOutcome out{true, std::move(message), {}};
  out.notes = store::save_settings(config.env_path, values);
  return out;
}

}  // namespace

// One blank half is enough to refuse the pair, and input of only whitespace counts as blank.
std::string naver_refusal(const std::string& client_id, const std::string& client_secret) {
  if (trimmed(client_id).empty() || trimmed(client_secret).empty())
    return "Client ID와 Client Secret을 모두 입력하세요.";
  return {};
}

std::string google_refusal(const std::string& api_key) {
  return trimmed(api_key).empty() ? "키를 입력하거나 [건너뛰기]를 누르세요." : std::string();
}

std::string nts_refusal(const std::string& service_key) { return google_refusal(service_key); }

KeyTestOutcome test_naver_keys(const store::Config& config, const std::string& client_id,
                               const std::string& client_secret) {
  // The refusal returns here, ahead of the failure prefix added at the end, because nothing was
  // tried yet.
  if (auto refusal = naver_refusal(client_id, client_secret); !refusal.empty()) return {false, refusal, {}};
  auto id = trimmed(client_id);
  auto secret = trimmed(client_secret);
  // guarded runs the lambda before it returns, so capturing the local strings by reference is
  // sound.
  auto out = guarded([&] {
    sources::NaverClient client(id, secret, config.naver_base_url);
    // A reply without an exception is the proof; zero items still pass, since the count is only
    // shown.
    auto items = client.web(kProbeQuery, 1);
    return stored(config, "네이버 검색 연결 정상 (결과 " + std::to_string(items.size()) + "건)",
                  {{"NAVER_CLIENT_ID", id}, {"NAVER_CLIENT_SECRET", secret}});
  });
  if (!out.ok) out.message = "네이버 연결 실패: " + out.message;
  return out;
}

KeyTestOutcome test_google_key(const store::Config& config, const std::string& api_key) {
  if (auto refusal = google_refusal(api_key); !refusal.empty()) return {false, refusal, {}};
  auto key = trimmed(api_key);
  return guarded([&] {
    sources::GoogleClient client(key, 1, 15, 5, false, 35, config.serper_base_url);
    // An empty list says nothing about the key here, because this client reports trouble through
    // its state instead of throwing. Both checks below must come before the key is stored. The
    // disabled reason is looked at first, as it is more exact than the general no-response text.
    auto items = client.search(kProbeQuery);
    if (client.disabled() && !client.disabled_reason().empty())
      return KeyTestOutcome{false, client.disabled_reason(), {}};
    // The client answers nothing on a network failure; that proves no key.
    if (client.search_failures() > 0)
      return KeyTestOutcome{false, "구글 검색 서비스가 응답하지 않습니다", {}};
    return stored(config, "구글 검색 연결 정상 (결과 " + std::to_string(items.size()) + "건, 1크레딧 사용)",
                  {{"SERPER_API_KEY", key}});
  });
}

KeyTestOutcome test_nts_key(const store::Config& config, const std::string& service_key) {
  if (auto refusal = nts_refusal(service_key); !refusal.empty()) return {false, refusal, {}};
  auto key = trimmed(service_key);
  return guarded([&] {
    auto answer = sources::lookup(key, {kProbeBusinessNumber}, 20, config.nts_base_url);
    auto it = answer.find(kProbeBusinessNumber);
    // A reply alone is not enough: the number asked for must be in it with a state that isn't
    // empty, otherwise the key stays unsaved.
    if (it == answer.end() || it->second.state.empty())
      return KeyTestOutcome{false, "응답은 왔지만 상태가 비어 있습니다", {}};
    return stored(config, "국세청 상태조회 연결 정상 (시험 조회: " + it->second.state + ")",
                  {{"NTS_SERVICE_KEY", key}});
  });
}

// With message "ok" and notes "a" and "b" the text is "✔ ok", then "a / b" on a second line.
// Without notes there is no line break.
std::string outcome_text(const KeyTestOutcome& outcome) {
  std::string text = (outcome.ok ? "✔ " : "✖ ") + outcome.message;
  if (!outcome.notes.empty()) {
    text += "\n";
    for (std::size_t i = 0; i < outcome.notes.size(); ++i) text += (i ? " / " : "") + outcome.notes[i];
  }
  return text;
}

}  // namespace telvane::app
