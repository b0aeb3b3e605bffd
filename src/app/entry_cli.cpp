// telcon: the console program. Runs one command and ends.
#include <clocale>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/crash_record.h"
#include "app/dispatcher.h"
#include "platform/console.h"
#include "util/output_mask.h"

int main(int argc, char** argv) {
  // Output is UTF-8 bytes whatever the locale; the C library only needs a UTF-8 ctype for
  // wide conversions, and a missing locale is no reason to stop.
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
  telvane::platform::use_utf8_output();
  const std::vector<std::string> args = telvane::platform::utf8_arguments(argc, argv);
  try {
    return telvane::app::main_shell(args, "telcon");
  } catch (...) {
    std::cout.flush();
    std::cerr << telvane::util::mask_output(telvane::app::describe_current_exception());
    return 1;
  }
}
