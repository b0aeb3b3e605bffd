#pragma once
// Builds the judging engine the settings ask for.
#include <memory>

#include "judging/engine.h"
#include "judging/judge.h"
#include "judging/remote_engine.h"
#include "store/judging_place.h"
#include "util/clock.h"

namespace telvane::judging {

// Which engine judges, and what each kind is built with.
struct EngineSettings {
  store::JudgingPlace place = store::JudgingPlace::server;  // JUDGE_MODE
  RemoteEngineOptions server;  // JUDGE_SERVER_URL, JUDGE_CLIENT_TOKEN, JUDGE_TIMEOUT
  JudgeOptions judge;          // the AI judge of the local engine
};

// The judging-server client, or the local engine around an AI judge.
std::unique_ptr<Engine> make_engine(const EngineSettings& settings, util::Clock& clock = util::clock());

}  // namespace telvane::judging
