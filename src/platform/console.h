#pragma once
// The console program's edges: its arguments and its standard output as UTF-8.
#include <string>
#include <vector>

namespace telvane::platform {

// The command-line arguments after the program name, as UTF-8. Windows hands the narrow argv
// over in the ANSI code page, which loses Korean text; the wide command line is read instead.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Makes printed UTF-8 bytes readable whatever the console code page: on Windows a console gets
// the UTF-8 output code page, and both streams write bytes unchanged (no CR added), so a pipe
// receives exactly what was printed. Elsewhere nothing needs doing.
void use_utf8_output();

}  // namespace telvane::platform
