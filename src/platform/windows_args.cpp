/*
 * Builds a single command line from an argument vector, quoting only where splitting would
 * otherwise change an argument.
 */
#include "platform/windows_args.h"

namespace telvane::platform {

std::string quote_windows_argument(const std::string& arg) {
  // An empty argument needs quotes too, or it would vanish.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // One backslash before a quote becomes three: two read back as one, the third escapes the
      // quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Before the closing quote every backslash is doubled, so none escapes it.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string windows_command_line(const std::vector<std::string>& argv) {
  std::string out;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i) out += ' ';
    out += quote_windows_argument(argv[i]);
  }
  return out;
}

}  // namespace telvane::platform
