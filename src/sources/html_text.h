#pragma once
// The visible text of an HTML page, as the page fetcher reads it: text pieces with line
// breaks, the pieces inside the footer, the links, the title and the meta description.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telvane::sources {

inline constexpr std::string_view kLineBreak = "\n";

struct HtmlText {
  std::vector<std::string> pieces;                         // text pieces; "\n" pieces are line breaks
  std::vector<std::string> footer_pieces;                  // the pieces added while inside a footer
  std::vector<std::pair<std::string, std::string>> links;  // (target, link text), document order
  std::string title;
  std::string meta_description;
};

// Walks the UTF-8 page and fills `out`; what was gathered before a failure stays in `out`.
void extract_html(std::string_view html, HtmlText& out);
HtmlText extract_html(std::string_view html);

// Concatenates the pieces, splits at line breaks, collapses runs of spaces, tabs and no-break
// spaces to one space, trims, and drops blank lines.
std::vector<std::string> lines_from_pieces(const std::vector<std::string>& pieces);

namespace detail {
// How much of a page the parser is given. The HTML5 tree builder scans its stack of open
// elements for many start tags, so its cost grows with the square of the nesting; a page
// (hostile or broken) nested tens of thousands deep would hold a worker for hours. Pages are
// cut where an estimate of that work passes a bound no real page comes near.
std::size_t parse_prefix_length(std::string_view html);
}  // namespace detail

}  // namespace telvane::sources
