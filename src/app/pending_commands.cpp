#include "app/commands.h"

#include <iostream>

// Handlers of commands whose work lands later. Each moves into its own cmd_<name>.cpp
// (and out of this file) when its work is built.
namespace telvane::app {
namespace {

int not_ready(std::string_view command) {
  std::cerr << "이 명령은 아직 준비되지 않았습니다: " << command << std::endl;
  return 1;
}

}  // namespace

int cmd_compare(CommandContext&) { return not_ready("compare"); }

}  // namespace telvane::app
