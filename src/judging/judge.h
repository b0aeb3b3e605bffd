#pragma once
// The AI judge: reads one company's values and evidence and reports, through a forced tool call
// of the language model, which phone, mobile, homepage and evidence URL belong to the company.
// Everything it reports is tested again by the rules engine.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "records/evidence.h"
#include "records/judging.h"
#include "store/config.h"
#include "util/clock.h"
#include "util/throw_trace.h"

namespace telvane::judging {

class MessagesClient;

// The model's answer could not be read.
class JudgeError : public std::runtime_error, public util::ThrowSite {
 public:
  explicit JudgeError(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr const char* JUDGE_UNREADABLE = "AI 응답 해석 실패";
inline constexpr const char* AI_FAILURE_LOG = "ai_오류.log";

// (first, second) token figures of one call.
using TokenPair = std::pair<std::int64_t, std::int64_t>;

// What the local engine needs of an AI judge.
class AiJudge {
 public:
  virtual ~AiJudge() = default;
  virtual records::AiResult judge(const records::ReducedCompany& company,
                                  const records::Evidence& evidence) = 0;
  virtual std::int64_t input_tokens() const = 0;
  virtual std::int64_t output_tokens() const = 0;
  // The calling thread's figures of its last call, when the judge keeps them.
  virtual std::optional<TokenPair> last_usage() const { return std::nullopt; }  // (input, output)
  virtual std::optional<TokenPair> last_cache() const { return std::nullopt; }  // (read, write)
};

struct JudgeOptions {
  std::string api_key;
  std::string base_url{store::DEFAULT_ANTHROPIC_BASE_URL};
  std::string model;
  int max_tokens = store::default_whole("CLAUDE_MAX_TOKENS");  // raised to at least 1024
  std::filesystem::path log_dir;                               // empty: unreadable answers are not written
  bool prompt_cache = true;
};

class Judge final : public AiJudge {
 public:
  explicit Judge(JudgeOptions options, util::Clock& clock = util::clock());
  // With a given API client (the setup check and tests share one).
  Judge(std::shared_ptr<MessagesClient> client, JudgeOptions options);
  ~Judge() override;

  records::AiResult judge(const records::ReducedCompany& company, const records::Evidence& evidence) override;

  std::int64_t input_tokens() const override;
  std::int64_t output_tokens() const override;
  std::int64_t cache_read_tokens() const;
  std::int64_t cache_write_tokens() const;
  std::int64_t failures() const;
  bool uses_temperature() const;
  int max_tokens() const { return max_tokens_; }
  const std::string& model() const { return options_.model; }

  std::optional<TokenPair> last_usage() const override;
  std::optional<TokenPair> last_cache() const override;

  // The request body of one call (the system block, tool, forced tool choice, user message),
  // its keys in the order they are sent (the tool's properties as written).
  nlohmann::ordered_json request_body_in_order(const std::string& user_text, bool with_temperature) const;

  MessagesClient& client() { return *client_; }

 private:
  struct LastCall {
    TokenPair usage{0, 0};
    TokenPair cache{0, 0};
  };

  nlohmann::json call(const std::string& user_text);
  void record_usage(const nlohmann::json& answer);
  [[noreturn]] void fail(const records::ReducedCompany& company, const std::string& why,
                         const std::string& stop_reason, const std::string& answer_text);

  JudgeOptions options_;
  int max_tokens_;
  std::shared_ptr<MessagesClient> client_;

  mutable std::mutex mutex_;
  std::int64_t input_tokens_ = 0;
  std::int64_t output_tokens_ = 0;
  std::int64_t cache_read_tokens_ = 0;
  std::int64_t cache_write_tokens_ = 0;
  std::int64_t failures_ = 0;
  bool use_temperature_ = true;
  std::unordered_map<std::thread::id, LastCall> last_;
};

}  // namespace telvane::judging
