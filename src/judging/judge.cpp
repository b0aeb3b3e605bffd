/*
 * Sends one company's evidence to an AI model and turns the answer into an AiResult. judge builds
 * the prompt, call sends it and record_usage books the tokens; then the tool input, or failing
 * that the JSON found in the text, goes through normalize_answer. An answer with neither ends in
 * fail, which throws. The counters, the temperature flag and each thread's last usage are guarded
 * by mutex_.
 */
#include "judging/judge.h"

#include <algorithm>
#include <fstream>

#include <nlohmann/json.hpp>

#include "judging/judge_prompt.h"
#include "judging/messages_client.h"
#include "util/locked.h"
#include "util/log.h"
#include "util/utf8.h"

namespace telvane::judging {

namespace {

// Lower limit for the configured max_tokens: 500 is raised to 1024, 4000 stays.
constexpr int kMinMaxTokens = 1024;
constexpr std::size_t kFailureDetailChars = 3000;

bool contains_ci(std::string_view text, std::string_view word) {
  // Folds ASCII letters only, so the bytes of multi-byte UTF-8 characters are compared unchanged.
  auto lower = [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                        [&](char a, char b) { return lower(a) == lower(b); });
  return it != text.end();
}

// A missing or non-numeric counter counts as 0, so an answer without cache figures can still be
// booked.
std::int64_t count_of(const nlohmann::json& usage, const char* key) {
  auto it = usage.find(key);
  if (it == usage.end() || !it->is_number()) return 0;
  return it->get<std::int64_t>();
}

}  // namespace

// max_tokens_ reads options_, as the parameter has been moved from by then. This needs options_ to
// be declared before max_tokens_ in the class, because members are initialized in declaration
// order.
Judge::Judge(JudgeOptions options, util::Clock& clock)
    : options_(std::move(options)), max_tokens_(std::max(options_.max_tokens, kMinMaxTokens)) {
  MessagesClientOptions c;
  c.api_key = options_.api_key;
  c.base_url = options_.base_url;
  client_ = std::make_shared<MessagesClient>(std::move(c), clock);
}

Judge::Judge(std::shared_ptr<MessagesClient> client, JudgeOptions options)
    : options_(std::move(options)),
      max_tokens_(std::max(options_.max_tokens, kMinMaxTokens)),
      client_(std::move(client)) {}

Judge::~Judge() = default;

// ordered_json sends the keys in the order they are added here; plain json would sort them by
// name.
nlohmann::ordered_json Judge::request_body_in_order(const std::string& user_text,
                                                    bool with_temperature) const {
  using json = nlohmann::ordered_json;
  json body = json::object();
  body["model"] = options_.model;
  body["max_tokens"] = max_tokens_;
  // cache_control belongs to a content block, so caching needs the system text as an array of one
  // block instead of a plain string.
  if (options_.prompt_cache) {
    body["system"] = json::array(
        {{{"type", "text"}, {"text", system_instruction()}, {"cache_control", {{"type", "ephemeral"}}}}});
  } else {
    body["system"] = system_instruction();
  }
  body["tools"] = json::array({report_tool_in_order()});
  // Obliges the model to answer through the report tool, which is why judge looks for a tool_use
  // block first.
  body["tool_choice"] = {{"type", "tool"}, {"name", std::string(REPORT_TOOL_NAME)}};
  body["messages"] = json::array({{{"role", "user"}, {"content", user_text}}});
  if (with_temperature) body["temperature"] = 0;
  return body;
}

nlohmann::json Judge::call(const std::string& user_text) {
  bool temperature;
  {
    // The lock covers only the copy of the flag; held across the request, it would make parallel
    // calls wait for each other.
    std::lock_guard lock(mutex_);
    temperature = use_temperature_;
  }
  try {
    return client_->create(request_body_in_order(user_text, temperature));
  } catch (const std::exception& e) {
    // A retry makes sense only if temperature was sent and the error names it; any other failure
    // goes to the caller.
    if (!temperature || !contains_ci(e.what(), "temperature")) throw;
    {
      std::lock_guard lock(mutex_);
      // Several threads may get this refusal at once; the first clears the flag and logs, the
      // others just retry.
      if (use_temperature_) {
        use_temperature_ = false;
        util::log_warning("이 모델은 temperature 설정을 지원하지 않아 기본값으로 계속합니다: {}", e.what());
      }
    }
  }
  return client_->create(request_body_in_order(user_text, false));
}

void Judge::record_usage(const nlohmann::json& answer) {
  LastCall last;
  if (auto u = answer.find("usage"); u != answer.end() && u->is_object()) {
    const std::int64_t read = count_of(*u, "cache_read_input_tokens");
    const std::int64_t write = count_of(*u, "cache_creation_input_tokens");
    // The service reports cached input apart from input_tokens, so the parts are added: 200 plain,
    // 3000 read and 0 written give 3200.
    last.usage = {count_of(*u, "input_tokens") + read + write, count_of(*u, "output_tokens")};
    last.cache = {read, write};
  }
  std::lock_guard lock(mutex_);
  // Replaces this thread's previous entry, with zeros if the answer had no usage. last_usage and
  // last_cache must therefore be called on the thread that ran judge.
  last_[std::this_thread::get_id()] = last;
  input_tokens_ += last.usage.first;
  output_tokens_ += last.usage.second;
  cache_read_tokens_ += last.cache.first;
  cache_write_tokens_ += last.cache.second;
}

// Never returns normally, and judge relies on that: the code after its calls assumes the check
// passed.
void Judge::fail(const records::ReducedCompany& company, const std::string& why,
                 const std::string& stop_reason, const std::string& answer_text) {
  {
    // Held while writing too, so that entries from parallel threads don't mix in the log file.
    std::lock_guard lock(mutex_);
    ++failures_;
    if (!options_.log_dir.empty()) {
      const std::string detail = "stop_reason=" + stop_reason + "\n" + answer_text;
      // A folder that can't be created raises nothing here, so the caller still gets the
      // JudgeError.
      std::error_code ec;
      std::filesystem::create_directories(options_.log_dir, ec);
      std::ofstream out(options_.log_dir / std::filesystem::u8path(AI_FAILURE_LOG),
                        std::ios::app | std::ios::binary);
      if (out)
        out << "--- " << company.name << " ---\n" << util::first_chars(detail, kFailureDetailChars) << "\n";
    }
  }
  util::log_warning("AI 응답을 해석하지 못함({}) stop_reason={}", company.name, stop_reason);
  util::log_debug("AI 응답 해석 실패 사유: {}", why);
  throw JudgeError(JUDGE_UNREADABLE);
}

records::AiResult Judge::judge(const records::ReducedCompany& company, const records::Evidence& evidence) {
  const nlohmann::json answer = call(build_user_prompt(company, evidence));
  // Booked before the answer is interpreted, so the tokens of an unreadable answer count as well.
  record_usage(answer);

  std::string stop_reason;
  if (auto s = answer.find("stop_reason"); s != answer.end() && s->is_string())
    stop_reason = s->get<std::string>();

  std::string text;
  if (auto content = answer.find("content"); content != answer.end() && content->is_array()) {
    // The first tool_use block with an object as input decides, and any text around it is ignored.
    for (const auto& block : *content) {
      if (!block.is_object()) continue;
      auto type = block.find("type");
      auto input = block.find("input");
      if (type != block.end() && *type == "tool_use" && input != block.end() && input->is_object())
        return normalize_answer(*input);
    }
    for (const auto& block : *content) {
      if (!block.is_object()) continue;
      if (auto t = block.find("text"); t != block.end() && t->is_string()) text += t->get<std::string>();
    }
  }

  // Cuts away prose around the JSON: in 'Result: {"a":1} ok' open is 8 and close is 14, and the
  // end passed to parse is 15 because it is exclusive.
  const auto open = text.find('{');
  const auto close = text.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close < open)
    fail(company, "JSON 없음", stop_reason, text);
  // With exceptions turned off, broken JSON comes back as a discarded value and takes the same
  // path through fail as a non-object.
  const auto parsed = nlohmann::json::parse(text.begin() + open, text.begin() + close + 1, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) fail(company, "JSON 오류", stop_reason, text);
  return normalize_answer(parsed);
}

std::int64_t Judge::input_tokens() const { return util::locked_copy(mutex_, input_tokens_); }
std::int64_t Judge::output_tokens() const { return util::locked_copy(mutex_, output_tokens_); }
std::int64_t Judge::cache_read_tokens() const { return util::locked_copy(mutex_, cache_read_tokens_); }
std::int64_t Judge::cache_write_tokens() const { return util::locked_copy(mutex_, cache_write_tokens_); }
std::int64_t Judge::failures() const { return util::locked_copy(mutex_, failures_); }
bool Judge::uses_temperature() const { return util::locked_copy(mutex_, use_temperature_); }

// A thread that has booked no call yet gets a pair of zeros, not an empty optional.
std::optional<TokenPair> Judge::last_usage() const {
  std::lock_guard lock(mutex_);
  auto it = last_.find(std::this_thread::get_id());
  return it == last_.end() ? TokenPair{0, 0} : it->second.usage;
}

std::optional<TokenPair> Judge::last_cache() const {
  std::lock_guard lock(mutex_);
  auto it = last_.find(std::this_thread::get_id());
  return it == last_.end() ? TokenPair{0, 0} : it->second.cache;
}

}  // namespace telvane::judging
