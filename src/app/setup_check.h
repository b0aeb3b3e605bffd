#pragma once
// The setup check: which required settings are missing and whether each configured outside
// service answers with the configured keys, one tagged line per finding.
#include <iosfwd>

#include "store/config.h"
#include "util/clock.h"

namespace telvane::app {

// Prints the check's lines on `out`; true when nothing failed. Never writes the ledger, and no
// failure of a service ends it: each is printed with what to fix.
bool setup_check(const store::Config& cfg, std::ostream& out, util::Clock& clock = util::clock());

}  // namespace telvane::app
