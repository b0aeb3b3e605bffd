#pragma once
// A loopback fake of the language-model Messages API (POST /v1/messages). Tests script its
// answers: report_contact tool calls, text-only answers, broken JSON, error statuses (429,
// 529 ...) and a model that refuses the temperature setting. Every request is logged.
#include <atomic>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_service.h"

namespace telvane::kit {

struct LlmUsage {
  long input = 120;
  long output = 40;
  long cache_read = 0;
  long cache_write = 0;
};

class FakeLlm : public FakeService {
 public:
  FakeLlm();

  // Answers: a forced report_contact call with this input object.
  static Reply tool_call(const nlohmann::json& input, LlmUsage usage = {});
  // A text-only answer (the model wrote its report as text).
  static Reply text_answer(const std::string& text, const std::string& stop_reason = "end_turn",
                           LlmUsage usage = {});
  // An API error answer in the service's error shape; retry_after in seconds when >= 0.
  static Reply error(int status, const std::string& type, const std::string& message,
                     double retry_after = -1);
  static Reply overloaded() { return error(529, "overloaded_error", "Overloaded"); }

  // One reply per request in order; the last repeats.
  void script(std::vector<Reply> replies);
  // Requests that carry a temperature get a 400 naming the setting; the rest go on to the script.
  void refuse_temperature();

  // The JSON bodies received, in order.
  std::vector<nlohmann::json> bodies() const;

 protected:
  Reply dispatch(const RecordedRequest& request) override;

 private:
  std::atomic<bool> refuse_temperature_{false};
};

// A typical report for a company: the given phone, grade and matched items.
nlohmann::json report(const std::string& match, const std::string& phone, const std::string& mobile = "",
                      const std::string& homepage = "", const std::string& evidence_url = "",
                      const std::string& reason = "근거 일치",
                      std::vector<std::string> matched = {"대표자", "주소"});

}  // namespace telvane::kit
