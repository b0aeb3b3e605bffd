/*
 * Plays the judging server on top of FakeService, with the real rules behind it and a scripted AI
 * in place of the model. A judge request first takes a queued reply if there is one; otherwise its
 * JSON is turned into records, passed to judge_request together with the scripted AI, and the
 * result is sent back as JSON. The AI logs what it was asked and guards its script and counters
 * with one mutex, while the server guards its reply queue with another.
 */
#include "fake_judge_server.h"

#include <nlohmann/json.hpp>

#include "judging/engine.h"
#include "judging/local_engine.h"
#include "util/locked.h"

namespace telvane::kit {

// ---- ScriptedAi

ScriptedAi::ScriptedAi(std::vector<records::AiResult> script, std::int64_t input_per_call,
                       std::int64_t output_per_call)
    : script_(std::move(script)), in_per_call_(input_per_call), out_per_call_(output_per_call) {}

// Rewinds to the first entry, so a new script starts from its beginning however many calls came
// before. The logs and token totals are kept.
void ScriptedAi::set_script(std::vector<records::AiResult> script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
  next_ = 0;
}

void ScriptedAi::fail_next() {
  std::lock_guard lock(mutex_);
  fail_next_ = true;
}

// The company, evidence and tokens are recorded before the failure check, so a failing call still
// counts in calls() and still costs tokens. The lock is held throughout, which keeps targets_ and
// evidences_ in step.
records::AiResult ScriptedAi::judge(const records::ReducedCompany& company,
                                    const records::Evidence& evidence) {
  std::lock_guard lock(mutex_);
  targets_.push_back(company);
  evidences_.push_back(evidence);
  input_ += in_per_call_;
  output_ += out_per_call_;
  // Kept per thread so that workers judging at the same time each read the usage of their own last
  // call.
  last_[std::this_thread::get_id()] = {in_per_call_, out_per_call_};
  if (fail_next_) {
    // Cleared before the throw so that only one call fails. next_ has not moved, so the following
    // call gets the entry this one would have had.
    fail_next_ = false;
    throw judging::JudgeError(judging::JUDGE_UNREADABLE);
  }
  if (script_.empty()) return records::AiResult{};
  // With two entries, successive calls read 0, 1, 1 and so on. The empty check above is needed
  // because size() - 1 would wrap around.
  const auto& r = script_[std::min(next_, script_.size() - 1)];
  ++next_;
  return r;
}

std::int64_t ScriptedAi::input_tokens() const { return util::locked_copy(mutex_, input_); }

std::int64_t ScriptedAi::output_tokens() const { return util::locked_copy(mutex_, output_); }

// Empty only when the offer is switched off; a thread that has not judged yet gets {0, 0}.
std::optional<judging::TokenPair> ScriptedAi::last_usage() const {
  if (!offer_last_) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = last_.find(std::this_thread::get_id());
  return it == last_.end() ? judging::TokenPair{0, 0} : it->second;
}

std::optional<judging::TokenPair> ScriptedAi::last_cache() const {
  if (!offer_last_) return std::nullopt;
  return judging::TokenPair{0, 0};
}

int ScriptedAi::calls() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(targets_.size());
}

std::vector<records::ReducedCompany> ScriptedAi::targets() const {
  return util::locked_copy(mutex_, targets_);
}

std::vector<records::Evidence> ScriptedAi::evidences() const { return util::locked_copy(mutex_, evidences_); }

// ---- FakeJudgeServer

namespace {

using ojson = nlohmann::ordered_json;

Reply bad_request(const std::string& why) { return Reply::json(ojson{{"error", why}}.dump(), 400); }

}  // namespace

Reply FakeJudgeServer::refusal(int status, const std::string& error) {
  return Reply::json(ojson{{"error", error}}.dump(), status);
}

// The error key is left out when the text is empty, so a test can also send a cap that carries
// only the flag.
Reply FakeJudgeServer::daily_cap(const std::string& error) {
  ojson j = {{"daily_cap", true}};
  if (!error.empty()) j["error"] = error;
  return Reply::json(j.dump(), 429);
}

FakeJudgeServer::FakeJudgeServer(std::shared_ptr<ScriptedAi> ai) : ai_(std::move(ai)) {
  set_health(Reply::json(ojson{{"rule_version", std::string(judging::RULE_VERSION)},
                               {"notify_channels", {"email"}},
                               {"notify_from", "notice@judge.example"}}
                             .dump()));

  route("POST", "/v1/judge", [this](const RecordedRequest& r) {
    {
      // The inner block releases the lock before the judging starts, so script_judge is not
      // blocked while a real answer is worked out.
      std::lock_guard lock(script_mutex_);
      if (!judge_script_.empty()) {
        Reply next = judge_script_.front();
        judge_script_.pop_front();
        // Status 0 is the marker from real(): the entry is used up and the request falls through
        // to the rules. A script of 503, real(), 503 therefore gives an error, a true verdict and
        // an error.
        if (next.status != 0) return next;
      }
    }
    const auto body = ojson::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return bad_request("body is not a JSON object");
    try {
      // company and evidence are required: at() throws when one is absent, and the handler below
      // turns that into a 400. The options may be missing and then start from an empty object.
      const auto company = body.at("company").get<records::ReducedCompany>();
      const auto evidence = body.at("evidence").get<records::Evidence>();
      const auto options = body.value("options", ojson::object()).get<records::Options>();
      records::SharedTable shared;
      if (auto it = body.find("shared"); it != body.end() && it->is_object())
        for (const auto& [k, v] : it->items())
          if (v.is_string()) shared[k] = v.get<std::string>();
      const bool second_pass = body.value("second_pass", false);
      // Stays empty when the field is absent or null, so judge_request can tell "no result
      // supplied" from a supplied one.
      std::optional<records::AiResult> ai_result;
      if (auto it = body.find("ai_result"); it != body.end() && it->is_object())
        ai_result = it->get<records::AiResult>();
      const auto env =
          judging::judge_request(ai_.get(), company, evidence, options, shared, second_pass, ai_result);
      return Reply::json(records::to_json_text(env));
    } catch (const judging::JudgeError& e) {
      // A failure of the AI answers 500, while a body that cannot be turned into records answers
      // 400 below, so a client can tell the two apart.
      return Reply::json(ojson{{"error", e.what()}}.dump(), 500);
    } catch (const std::exception& e) {
      return bad_request(e.what());
    }
  });

  route("POST", "/v1/scan", [](const RecordedRequest& r) {
    const auto body = ojson::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return bad_request("body is not a JSON object");
    // Unlike in /v1/judge, a missing company or evidence is read as an empty object.
    const auto company = body.value("company", ojson::object()).get<records::ReducedCompany>();
    const auto evidence = body.value("evidence", ojson::object()).get<records::Evidence>();
    return Reply::json(records::to_json_text(judging::scan_request(company, evidence)));
  });

  route("POST", "/v1/notify", [](const RecordedRequest& r) {
    const auto body = ojson::parse(r.body, nullptr, false);
    ojson sent = ojson::object();
    // Reports success for each address given as a string and skips other entries; a body without
    // an emails array gets an empty "sent" object.
    if (body.is_object() && body.contains("emails") && body["emails"].is_array())
      for (const auto& e : body["emails"])
        if (e.is_string()) sent[e.get<std::string>()] = {{"ok", true}, {"message", "보냄"}};
    return Reply::json(ojson{{"sent", sent}}.dump());
  });

  answer("POST", "/v1/feedback", Reply::json("{}"));
  set_update_reply(Reply::json("{}"));
}

// Adds to the end of the queue, so replies from an earlier call that are still unused go out
// first.
void FakeJudgeServer::script_judge(std::vector<Reply> replies) {
  std::lock_guard lock(script_mutex_);
  for (auto& r : replies) judge_script_.push_back(std::move(r));
}

void FakeJudgeServer::set_health(Reply reply) { answer("GET", "/v1/health", std::move(reply)); }

std::vector<nlohmann::json> FakeJudgeServer::judge_bodies() const {
  std::vector<nlohmann::json> out;
  // A body that does not parse is kept as a discarded value, so positions still match the order of
  // the requests.
  for (const auto& r : requests("/v1/judge")) out.push_back(nlohmann::json::parse(r.body, nullptr, false));
  return out;
}

// ---- update feed ----

void FakeJudgeServer::set_update_latest(const nlohmann::json& latest) {
  set_update_reply(Reply::json(nlohmann::json{{"latest", latest}}.dump()));
}

void FakeJudgeServer::set_update_reply(Reply reply) { answer("GET", "/v1/update", std::move(reply)); }

void FakeJudgeServer::serve_download(const std::string& file, std::string bytes) {
  const std::string path = "/download/" + file;
  // The handler owns the bytes and copies them into each reply, so the same file can be downloaded
  // repeatedly.
  route_if(
      "GET", "*", [path](const RecordedRequest& r) { return r.path == path; },
      [bytes = std::move(bytes)](const RecordedRequest&) {
        return Reply::bytes(bytes, "application/octet-stream");
      });
}

}  // namespace telvane::kit
