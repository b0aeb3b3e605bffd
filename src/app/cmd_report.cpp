/*
 * Builds the problem report and prints its path; a std::exception on the way becomes a message on
 * standard error and exit status 1.
 */
#include <exception>
#include <iostream>
#include <ostream>

#include "app/commands.h"
#include "ops/report.h"
#include "store/paths.h"

namespace telvane::app {

int cmd_report(CommandContext& ctx) {
  try {
    const auto path = ops::make_report(ctx.config);
    ctx.output() << "문제 보고 파일: " << store::path_text(path) << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "문제 보고 파일을 만들지 못했습니다: " << e.what() << std::endl;
    return 1;
  }
}

}  // namespace telvane::app
