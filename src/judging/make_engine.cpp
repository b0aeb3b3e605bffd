#include "judging/make_engine.h"

#include "judging/judge.h"
#include "judging/local_engine.h"
#include "judging/remote_engine.h"
#include "store/config.h"

namespace telvane::judging {

std::unique_ptr<Engine> make_engine(const store::Config& config, util::Clock& clock) {
  if (config.judge_mode == "server") {
    RemoteEngineOptions o;
    o.base_url = config.judge_server_url;
    o.token = config.judge_client_token;
    o.timeout = config.judge_timeout;
    return std::make_unique<RemoteEngine>(std::move(o), nullptr, clock);
  }
  JudgeOptions j;
  j.api_key = config.anthropic_api_key;
  j.base_url = config.anthropic_base_url;
  j.model = config.claude_model;
  j.max_tokens = config.claude_max_tokens;
  j.log_dir = config.log_dir;
  return std::make_unique<LocalEngine>(std::make_shared<Judge>(std::move(j), clock));
}

}  // namespace telvane::judging
