#pragma once
// The engine that judges on the maker's judging server. Evidence is gathered here; the server
// runs the AI judge and the same rules and returns the same answer envelope.
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "judging/engine.h"
#include "store/config.h"
#include "util/clock.h"
#include "util/throw_trace.h"

namespace telvane::sources {
class HttpClient;
}

namespace telvane::judging {

// The failure type of the judging-server client; what() is the Korean message.
class RemoteError : public std::runtime_error, public util::ThrowSite {
 public:
  explicit RemoteError(const std::string& message) : std::runtime_error(message) {}
};

// Judge requests failing in a row before the client stops itself.
inline constexpr int FAIL_STREAK_STOP = 5;

struct RemoteEngineOptions {
  std::string base_url;
  std::string token;  // sent as "Authorization: Bearer {token}" when not empty
  double timeout = store::default_whole("JUDGE_TIMEOUT");  // seconds for scan and judge requests
  std::string client_version;                              // empty: the program's VERSION
};

// One wrong-number report: exactly what leaves the PC.
struct FeedbackPayload {
  std::string rule_version;
  std::string kind;
  std::string source_type;
  std::string confidence;
};

// The server's answer for one recipient of a notice mail.
struct SentNotice {
  bool ok = false;
  std::string message;
};

class RemoteEngine final : public Engine {
 public:
  explicit RemoteEngine(RemoteEngineOptions options, std::shared_ptr<sources::HttpClient> http = nullptr,
                        util::Clock& clock = util::clock());
  ~RemoteEngine() override;

  using Engine::request;
  using Engine::scan;
  AnswerEnvelope request(const ReducedCompany& company, const Evidence& evidence, const Options& options,
                         const SharedTable& shared = {}, bool second_pass = false,
                         const std::optional<AiResult>& ai_result = std::nullopt) override;
  ScanAnswer scan(const ReducedCompany& company, const Evidence& evidence) override;

  // Never raises on network failure.
  std::optional<CheckResult> check() override;
  // The same health check with its own time limit (the settings window waits less).
  CheckResult check_within(double seconds);

  std::map<std::string, SentNotice> notify(std::int64_t found, std::int64_t partial,
                                           const std::vector<std::string>& emails, const std::string& day,
                                           bool test = false);
  void feedback(const FeedbackPayload& report);

  std::int64_t input_tokens() const override;
  std::int64_t output_tokens() const override;
  std::string rule_version() const override;
  int fail_streak() const;

  // The last health answer (a JSON object text, "{}" before any), and what the settings
  // window reads from it.
  std::string status_text() const;
  std::vector<std::string> notify_channels() const;
  std::string notify_from() const;

  const std::string& base_url() const { return options_.base_url; }

 private:
  struct Call;
  Call send(const std::string& method, const std::string& path, const std::string& body, double timeout);
  void stop(const std::string& reason);

  RemoteEngineOptions options_;
  std::shared_ptr<sources::HttpClient> http_;
  util::Clock& clock_;

  std::int64_t input_tokens_ = 0;  // guarded by state_mutex_
  std::int64_t output_tokens_ = 0;
  std::string rule_version_;
  std::string status_ = "{}";
  int streak_ = 0;
};

// The judging-server client `engine` is, or null for an engine of any other kind.
RemoteEngine* server_client(Engine* engine) noexcept;

}  // namespace telvane::judging
