/*
 * Builds a roff manual page by walking the CLI11 command table, so commands, arguments and help
 * texts come from the parser's own definitions. render_man_page writes the sections in order into
 * one stream and returns the string. usage_of shapes each argument for a command's synopsis, and
 * roff_escape guards text taken from the table. The fixed sections are written as finished roff
 * and must not be passed through roff_escape.
 */
#include "app/man_page.h"

#include <sstream>

#include <CLI/CLI.hpp>

#include "util/version.h"

namespace telvane::app {
namespace {

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of UTF-8
// characters stay intact.
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// How an argument is written in the synopsis of its command: a switch alone, an option with
// its value, a positional in angle brackets; optional ones in square brackets.
std::string usage_of(const CLI::Option& opt) {
  std::string text;
  if (opt.nonpositional()) {
    // The font marks go around the name after it is escaped; escaping the finished text would
    // print their backslashes literally.
    text = "\\fB" + roff_escape(opt.get_name()) + "\\fR";
    // A flag takes no value, so its expected maximum is 0 and the value word is left out. An
    // optional --file that takes several values becomes [--file 값 ...], font marks aside.
    if (opt.get_expected_max() > 0) text += " \\fI값\\fR";
  } else {
    text = "\\fI" + roff_escape(opt.get_name()) + "\\fR";
  }
  if (opt.get_items_expected_max() > 1) text += " ...";
  if (!opt.get_required()) text = "[" + text + "]";
  return text;
}

bool is_help(const CLI::App& app, const CLI::Option* opt) {
  return opt == app.get_help_ptr() || opt == app.get_help_all_ptr();
}

}  // namespace

// For example, a-b\c becomes a\-b\ec. The guard for a leading control character is inserted after
// the loop, since its own backslash would otherwise be escaped too.
std::string roff_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // A line that starts with '.' or '\'' would be read as a request.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

std::string render_man_page(const CLI::App& app, const std::string& program) {
  std::ostringstream page;
  page << ".TH " << upper(program) << " 1 \"\" \"" << program << ' ' << util::VERSION << "\" \"Telvane\"\n";
  page << ".SH NAME\n" << program << " \\- " << roff_escape(app.get_description()) << '\n';
  page << ".SH SYNOPSIS\n.B " << program << "\n.I 명령\n[\\fI인수\\fR]\n";
  page << ".br\n.B " << program << "\n.I 명령\n\\fB\\-\\-help\\fR\n";
  page << ".SH DESCRIPTION\n"
       << "회사 명단의 대표 전화번호를 찾아 장부에 적고 매일 결과 파일을 만드는 콘솔 프로그램입니다. "
       << "명령 하나를 실행하고 끝납니다. 창 프로그램은 \\fBTelvane\\fR 입니다.\n";

  page << ".SH COMMANDS\n";
  // The filter that accepts everything is needed: without a filter CLI11 returns only the
  // subcommands parsed from a command line, and not the whole table.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    std::string synopsis = "\\fB" + roff_escape(sub->get_name()) + "\\fR";
    // Help switches are left out of each command because the general synopsis already shows --help
    // once.
    const auto options = sub->get_options([&](const CLI::Option* o) { return !is_help(*sub, o); });
    for (const CLI::Option* opt : options) synopsis += " " + usage_of(*opt);
    page << ".TP\n" << synopsis << '\n';
    const std::string& help = sub->get_description();
    // .TP takes the next line as its tag and what follows as its body. A command without help text
    // gets the zero-width \& so that the body is not a blank line, which roff would print as extra
    // space.
    page << (help.empty() ? std::string("\\&") : roff_escape(help)) << '\n';
    bool any = false;
    for (const CLI::Option* opt : options) {
      if (opt->get_description().empty()) continue;
      // The indented block opens at the first argument that has a description and closes only if
      // it was opened, which keeps .RS and .RE paired.
      if (!any) page << ".RS\n";
      any = true;
      page << ".TP\n"
           << (opt->nonpositional() ? "\\fB" : "\\fI") << roff_escape(opt->get_name()) << "\\fR\n"
           << roff_escape(opt->get_description()) << '\n';
    }
    if (any) page << ".RE\n";
  }

  page << ".SH FILES\n"
       << ".TP\n\\fI$XDG_DATA_HOME/Telvane\\fR (기본 \\fI~/.local/share/Telvane\\fR)\n"
       << "설정 파일 \\fI.env\\fR, 장부 \\fIdata/companies.db\\fR, 기록 \\fIlogs/\\fR\n"
       << ".TP\n\\fI{XDG 문서 폴더}/Telvane\\fR (\\fBxdg\\-user\\-dir DOCUMENTS\\fR)\n"
       << "가져올 명단 \\fI명단/\\fR, 결과 파일 \\fI결과/\\fR\n"
       << ".TP\n\\fI/usr/share/telvane\\fR\n"
       << "프로그램 파일 (명단 양식)\n";
  page << ".SH ENVIRONMENT\n"
       << ".TP\n.B TELVANE_HOME\n사용자 폴더를 이 폴더로 바꿉니다.\n"
       << ".TP\n.B TELVANE_WORK_DIR\n작업 폴더를 이 폴더로 바꿉니다.\n";
  page << ".SH EXIT STATUS\n0: 성공, 1: 명령 실패, 2: 명령줄 오류\n";
  return page.str();
}

}  // namespace telvane::app
