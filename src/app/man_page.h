#pragma once
// The manual page of the console program, written from the parser's own command table.
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace telvane::app {

// Text made safe for roff: backslashes, dashes and a leading control character escaped.
std::string roff_escape(std::string_view text);

// The whole page (section 1): name, synopsis, every command in table order with its
// arguments and help texts, and the folders and environment the program uses.
std::string render_man_page(const CLI::App& app, const std::string& program);

}  // namespace telvane::app
