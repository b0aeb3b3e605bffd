#pragma once
// The judging engine interface: one company's evidence in, one answer envelope out. The local
// engine runs the rules (and the AI judge) on this PC; the server engine sends the same request
// to the judging server, which runs the same rules.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "records/evidence.h"
#include "records/judging.h"

namespace telvane::store {
struct Company;
}

namespace telvane::judging {

using records::AiResult;
using records::AnswerEnvelope;
using records::Evidence;
using records::Options;
using records::ReducedCompany;
using records::ScanAnswer;
using records::SharedTable;
using records::Usage;
using records::Verdict;

// Version of the rules, returned with every answer and stored with every finding.
inline constexpr std::string_view RULE_VERSION = "2026.11.08-8";

// The reduced company record: only these values of a ledger row enter an engine. An empty
// name_norm / ceo_norm is filled from name / ceo.
ReducedCompany reduce_company(const store::Company& row);
ReducedCompany reduce_company(const ReducedCompany& record);

// Result of a health check: connected or not, and the message to show.
struct CheckResult {
  bool ok = false;
  std::string message;
};

// What an engine is: the rules on this PC (any engine but the server client), or the
// judging-server client.
enum class EngineKind { local, server };

class RemoteEngine;

class Engine {
 public:
  virtual ~Engine() = default;

  // Only a RemoteEngine is of the server kind, so callers that need the server client's own
  // services may rely on it (server_client, remote_engine.h).
  EngineKind kind() const noexcept { return kind_; }

  // Judges one company. A passed-in AI result is decided on without a new AI call.
  virtual AnswerEnvelope request(const ReducedCompany& company, const Evidence& evidence,
                                 const Options& options, const SharedTable& shared = {},
                                 bool second_pass = false,
                                 const std::optional<AiResult>& ai_result = std::nullopt) = 0;
  AnswerEnvelope request(const store::Company& company, const Evidence& evidence, const Options& options,
                         const SharedTable& shared = {}, bool second_pass = false,
                         const std::optional<AiResult>& ai_result = std::nullopt);

  // The AI-free scan of the light check, with rule_version.
  virtual ScanAnswer scan(const ReducedCompany& company, const Evidence& evidence) = 0;
  ScanAnswer scan(const store::Company& company, const Evidence& evidence);

  // Only the judging-server client has a health check; others answer nothing.
  virtual std::optional<CheckResult> check() { return std::nullopt; }

  virtual std::int64_t input_tokens() const = 0;
  virtual std::int64_t output_tokens() const = 0;
  std::int64_t calls() const;

  // A disabled engine is not asked again this run. Set by the daily run when the health check
  // fails, and by the server client when it stops itself. Only the first reason is kept.
  bool disabled() const;
  std::string disabled_reason() const;
  void disable(const std::string& reason);

  // The server's daily volume is used up.
  bool daily_cap() const;

  // The rule version the judging server last reported; empty for the local engine.
  virtual std::string rule_version() const { return {}; }

 protected:
  Engine() = default;

  // Sets disabled with the reason; true only for the call that actually disabled the engine.
  bool disable_once(const std::string& reason);
  void add_calls(std::int64_t n);
  void set_daily_cap();

  mutable std::mutex state_mutex_;

 private:
  friend class RemoteEngine;
  explicit Engine(EngineKind kind) : kind_(kind) {}

  EngineKind kind_ = EngineKind::local;
  std::int64_t calls_ = 0;
  bool disabled_ = false;
  std::string disabled_reason_;
  bool daily_cap_ = false;
};

}  // namespace telvane::judging
