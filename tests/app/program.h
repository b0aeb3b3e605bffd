#pragma once
// Runs the built programs as real child processes in a temporary per-user folder.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kit/temp_dir.h"

namespace telvane::testing {

struct ProgramResult {
  int exit_code = -1;  // -1 when killed by a signal
  std::string out;
  std::string err;
};

struct Program {
  std::string executable;
  std::map<std::string, std::string> env;  // added to (or replacing in) the inherited environment
  std::vector<std::string> unset;          // removed from the inherited environment
};

// Starts the program without waiting; the output goes to the given files.
pid_t start_program(const Program& p, const std::vector<std::string>& args,
                    const std::filesystem::path& out_file, const std::filesystem::path& err_file);
// Waits for a started program and reads its output files.
ProgramResult finish_program(pid_t pid, const std::filesystem::path& out_file,
                             const std::filesystem::path& err_file);
ProgramResult run_program(const Program& p, const std::vector<std::string>& args,
                          const std::filesystem::path& scratch);

using kit::read_file;

}  // namespace telvane::testing
