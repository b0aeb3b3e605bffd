/*
 * Picks the engine from the configured place: the server setting gives a RemoteEngine that makes
 * its own HTTP client, any other value a LocalEngine around a new Judge.
 */
#include "judging/make_engine.h"

#include "judging/local_engine.h"

namespace telvane::judging {

std::unique_ptr<Engine> make_engine(const EngineSettings& settings, util::Clock& clock) {
  if (settings.place == store::JudgingPlace::server)
    return std::make_unique<RemoteEngine>(settings.server, nullptr, clock);
  return std::make_unique<LocalEngine>(std::make_shared<Judge>(settings.judge, clock));
}

}  // namespace telvane::judging
