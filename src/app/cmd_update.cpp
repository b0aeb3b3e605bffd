/*
 * Asks the judging server for a newer release, shows its version and notes, and on request
 * downloads and starts the installer. The keys come in as a parameter, so the same path runs with
 * the built-in keys or with others.
 */
#include <iostream>
#include <ostream>
#include <system_error>

#include "app/cmd_update.h"
#include "ops/release_signature.h"
#include "ops/updater.h"
#include "util/version.h"

namespace telvane::app {

int update_with_keys(CommandContext& ctx, const std::vector<std::string>& keys) {
  const auto result = ops::check(ctx.config.judge_server_url, util::VERSION, keys);
  if (!result.available) {
    ctx.output() << "지금 버전 " << util::VERSION << ": " << result.reason << std::endl;
    return 0;
  }
  ctx.output() << "새 버전 " << result.version << (result.mandatory ? " (꼭 필요한 업데이트)" : "") << '\n'
               << result.notes << std::endl;
  if (!ctx.args.update.install) return 0;
  std::filesystem::path installer;
  try {
    // Assigned only once the download returns, so a failed download leaves the path empty and the
    // handler below deletes nothing.
    installer = ops::download(ctx.config.judge_server_url, *result.manifest);
    ops::install(installer, *result.manifest, false);
  } catch (const ops::UpdateError& e) {
    // A verified installer that cannot be started here is of no use left in the temporary folder.
    if (!installer.empty()) {
      // The error_code overload keeps a failed deletion from throwing and hiding the update error.
      std::error_code ec;
      std::filesystem::remove_all(installer.parent_path(), ec);
    }
    std::cerr << e.what() << std::endl;
    return 1;
  }
  ctx.output() << "설치를 시작했습니다." << std::endl;
  return 0;
}

int cmd_update(CommandContext& ctx) { return update_with_keys(ctx, ops::builtin_release_keys()); }

}  // namespace telvane::app
