#pragma once
// Runs a program of ours as a child process, as the window and the task scheduler do: an
// argument vector (no shell), extra environment, a working folder, standard output and error
// together into one file, a time limit. Used by the end-to-end test and the benchmark.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace telvane::sim {

struct ChildResult {
  int exit_code = -1;       // the exit status; 128 + signal when killed by one
  bool timed_out = false;   // killed at the time limit
  std::string output;       // merged standard output and error
  double wall_seconds = 0;
  double cpu_seconds = 0;   // user + system time of the child
};

ChildResult run_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      const std::filesystem::path& cwd, const std::filesystem::path& output_file,
                      double timeout_seconds);

}  // namespace telvane::sim
