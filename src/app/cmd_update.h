#pragma once
// The update command with the release keys given (the command itself uses the built-in ones).
#include <string>
#include <vector>

#include "app/commands.h"

namespace telvane::app {

int update_with_keys(CommandContext& ctx, const std::vector<std::string>& keys);

}  // namespace telvane::app
