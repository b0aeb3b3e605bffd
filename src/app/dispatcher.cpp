#include "app/dispatcher.h"

#include <iostream>

#include "app/cli_parser.h"
#include "app/commands.h"
#include "app/crash_record.h"
#include "app/failure_text.h"
#include "app/run_lock.h"
#include "store/config.h"
#include "store/db.h"
#include "store/secret_mask.h"
#include "util/dates.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/output_mask.h"

namespace telvane::app {

int dispatch(const std::vector<std::string>& args, const std::string& program) {
  CommandContext ctx;
  if (auto status = parse_command_line(args, ctx.args, program)) return *status;
  try {
    ctx.config = store::load_config();
    // From here on no log line, printed line or crash record shows a configured secret.
    util::set_output_mask([values = store::secret_values(ctx.config)](std::string text) {
      return store::mask_values(std::move(text), values);
    });
    store::ensure_dirs(ctx.config);
    ctx.run_date = util::today();
    util::setup_logging(ctx.config.log_dir, ctx.run_date);
    for (const auto& note : ctx.config.notes) util::log_warning("{}", note);
    if (is_lock_free(ctx.args.command)) return run_handler(ctx);
    RunLock lock(ctx.config.data_dir / "run.lock");
    return run_handler(ctx);
  } catch (const util::OrderlyStop& stop) {
    std::cout.flush();
    std::cerr << stop.what() << std::endl;
    return 1;
  }
}

int main_shell(const std::vector<std::string>& args, const std::string& program) {
  const util::MaskedStandardStreams masked;
  try {
    return dispatch(args, program);
  } catch (...) {
    std::filesystem::path record;
    try {
      const std::string text = describe_current_exception();
      record = write_crash(store::load_config().log_dir, text);
    } catch (...) {
      // The record is a courtesy; the original failure still ends the process.
    }
    // What the user can mend is told in Korean; the record keeps the details.
    if (const auto told = explain_current_failure()) {
      std::cout.flush();
      std::cerr << *told << std::endl;
      if (!record.empty()) std::cerr << "자세한 기록: " << record.string() << std::endl;
      return 1;
    }
    throw;
  }
}

}  // namespace telvane::app
