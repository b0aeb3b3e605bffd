#pragma once
// A loopback fake of the judging server. /v1/judge and /v1/scan are answered by running our
// own rules (judge_request, scan_request) with a scripted AI, so a verdict from the server
// client can be compared with the local engine's for real. Status sequences can be put in
// front of the real answers (the retry ladder, the failure streak, the daily cap, 426).
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_service.h"
#include "judging/judge.h"
#include "records/evidence.h"
#include "records/judging.h"

namespace telvane::kit {

// An AI judge that answers from a script: one AI result per call, the last repeating; a
// scripted failure raises JudgeError. Token figures are fixed per call.
class ScriptedAi final : public judging::AiJudge {
 public:
  explicit ScriptedAi(std::vector<records::AiResult> script = {}, std::int64_t input_per_call = 100,
                      std::int64_t output_per_call = 30);

  void set_script(std::vector<records::AiResult> script);
  void fail_next();  // the next call raises JudgeError("AI 응답 해석 실패")
  // When false, last_usage()/last_cache() are not offered (the engine then uses the growth).
  void offer_last_call(bool on) { offer_last_ = on; }

  records::AiResult judge(const records::ReducedCompany& company, const records::Evidence& evidence) override;
  std::int64_t input_tokens() const override;
  std::int64_t output_tokens() const override;
  std::optional<judging::TokenPair> last_usage() const override;
  std::optional<judging::TokenPair> last_cache() const override;

  int calls() const;
  std::vector<records::ReducedCompany> targets() const;  // the companies it was asked about
  std::vector<records::Evidence> evidences() const;      // the evidence it read

 private:
  mutable std::mutex mutex_;
  std::vector<records::AiResult> script_;
  std::size_t next_ = 0;
  bool fail_next_ = false;
  std::atomic<bool> offer_last_{true};
  std::int64_t in_per_call_, out_per_call_;
  std::int64_t input_ = 0, output_ = 0;
  std::unordered_map<std::thread::id, judging::TokenPair> last_;
  std::vector<records::ReducedCompany> targets_;
  std::vector<records::Evidence> evidences_;
};

class FakeJudgeServer : public FakeService {
 public:
  explicit FakeJudgeServer(std::shared_ptr<ScriptedAi> ai = std::make_shared<ScriptedAi>());

  ScriptedAi& ai() { return *ai_; }

  // A reply with status 0 in a script means "answer for real".
  static Reply real() { return Reply::status_only(0); }
  static Reply refusal(int status, const std::string& error);  // {"error": ...}
  static Reply daily_cap(const std::string& error = "");       // 429 {"daily_cap": true, ...}

  // Replies given to the next judge requests, one each, before the real answers resume.
  void script_judge(std::vector<Reply> replies);
  void set_health(Reply reply);

  std::vector<nlohmann::json> judge_bodies() const;

  // ---- update feed ----
  // GET /v1/update answers {"latest": latest}; until set it answers {} (nothing released).
  void set_update_latest(const nlohmann::json& latest);
  // Any other answer of /v1/update (a status, a body that is not JSON, a slow server ...).
  void set_update_reply(Reply reply);
  // GET /download/{file} answers these bytes; unknown names get 404.
  void serve_download(const std::string& file, std::string bytes);

 private:
  std::shared_ptr<ScriptedAi> ai_;
  std::mutex script_mutex_;
  std::deque<Reply> judge_script_;
};

}  // namespace telvane::kit
