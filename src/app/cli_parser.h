#pragma once
// The command-line parser of both programs.
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"

namespace telvane::app {

inline constexpr const char* PROGRAM_DESCRIPTION = "Telvane 도구 (고객 PC 프로그램)";
// Alone on the command line: prints the manual page source (not listed in the help; the
// package build uses it so the manual is made from the same command table as the help).
inline constexpr const char* MAN_PAGE_SWITCH = "--man";

// Parses args (without the program name) into cmd. Returns an exit status when the parse
// already ended the command: 0 after printing help, 2 after a parse error (usage and error on
// stderr). nullopt when the command should run.
std::optional<int> parse_command_line(const std::vector<std::string>& args, CommandLine& cmd,
                                      const std::string& program = "telcon");

// The manual page (roff, section 1) of the command table.
std::string man_page(const std::string& program = "telcon");

}  // namespace telvane::app
