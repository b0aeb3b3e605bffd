#pragma once
// Builds the judging engine the settings ask for.
#include <memory>

#include "judging/engine.h"
#include "util/clock.h"

namespace telvane::store {
struct Config;
}

namespace telvane::judging {

// JUDGE_MODE "server": the judging-server client on JUDGE_SERVER_URL with JUDGE_TIMEOUT and
// the JUDGE_CLIENT_TOKEN bearer token. Anything else: the local engine around an AI judge made
// from ANTHROPIC_API_KEY, ANTHROPIC_BASE_URL, CLAUDE_MODEL, CLAUDE_MAX_TOKENS and the log folder.
std::unique_ptr<Engine> make_engine(const store::Config& config, util::Clock& clock = util::clock());

}  // namespace telvane::judging
