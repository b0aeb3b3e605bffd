#pragma once
// The one command dispatcher both programs end in.
#include <string>
#include <vector>

namespace telvane::app {

// Parses, loads settings, takes the run date, sets up logging, runs the command (inside the
// run lock unless lock-free). Orderly stops print their message on stderr and give 1.
// Other failures propagate to main_shell.
int dispatch(const std::vector<std::string>& args, const std::string& program = "telcon");

// The outer shell: runs dispatch; on an unexpected failure appends a crash record, then either
// prints the Korean explanation of a failure the user can mend (returning 1) or rethrows.
int main_shell(const std::vector<std::string>& args, const std::string& program = "telcon");

}  // namespace telvane::app
