/*
 * Builds a Program with its own TELVANE_HOME that lists every key of store::SETTINGS, plus the
 * TELVANE_ prefix, as variables to unset.
 */
#include "kit/isolated_program.h"

#include <utility>

#include "store/config.h"

namespace telvane::kit {

Program isolated_program(std::string executable, const std::filesystem::path& home) {
  Program p;
  p.executable = std::move(executable);
  p.env["TELVANE_HOME"] = home.string();
  for (const auto& setting : store::SETTINGS) p.unset.emplace_back(setting.key);
  p.unset_prefixes = {"TELVANE_"};
  return p;
}

}  // namespace telvane::kit
