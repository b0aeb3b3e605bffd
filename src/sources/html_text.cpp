/*
 * Turns an HTML page into text pieces, links, a title and a description. extract_html cuts the
 * page to the length parse_prefix_length returns, has gumbo build a tree from that prefix, and
 * walks the tree with its own stack. The walk raises start, text and end events in document order,
 * and Walker turns them into output through state carried from one event to the next: skip and
 * footer depth, the open link and the current table row. lines_from_pieces is a later, separate
 * step that joins the pieces into clean lines.
 */
#include "sources/html_text.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>

#include "analysis/normalize.h"
#include "analysis/text_scan.h"
#include "util/text_util.h"
#include "util/utf8.h"

namespace telvane::sources {

namespace {

using util::lower_ascii;

// Gumbo has no name for elements outside its tag list, so the name is cut from the source text:
// "<My-Tag class=x>" gives "my-tag". That text points into the page buffer, which must outlive the
// tree.
std::string tag_name(const GumboElement& el) {
  if (el.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(el.tag);
  GumboStringPiece piece = el.original_tag;
  gumbo_tag_from_original_text(&piece);
  return lower_ascii(std::string_view(piece.data, piece.length));
}

// Null means the attribute is absent, while an attribute without a value gives an empty string.
// The pointer belongs to the gumbo tree.
const char* attribute(const GumboElement& el, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&el.attributes, name);
  return a ? a->value : nullptr;
}

bool is_skip_tag(std::string_view t) {
  return t == "script" || t == "style" || t == "noscript" || t == "svg" || t == "template";
}

bool is_break_tag(std::string_view t) {
  for (std::string_view b : {"br", "p", "div", "li", "tr", "section", "footer", "h1", "h2", "h3", "dd", "dt"})
    if (t == b) return true;
  return false;
}

// Matches any part of the class or id, so "site-footer-nav" counts as a footer too.
bool names_footer(const GumboElement& el) {
  for (const char* attr : {"class", "id"}) {
    if (const char* v = attribute(el, attr); v && lower_ascii(v).find("footer") != std::string::npos)
      return true;
  }
  return false;
}

// Expects one end for each start, properly nested. The tree walk provides this even where the page
// leaves a tag unclosed, because ends come from leaving a node and not from the source text.
class Walker {
 public:
  explicit Walker(HtmlText& out) : out_(out) {}

  void start(const GumboElement& el) {
    const std::string t = tag_name(el);
    if (is_skip_tag(t)) {
      ++skip_;
    } else if (t == "title") {
      in_title_ = true;
    } else if (t == "meta" && is_description(el)) {
      // The first description with content wins; one with an empty content attribute leaves the
      // field free for a later tag.
      if (out_.meta_description.empty())
        if (const char* c = attribute(el, "content")) out_.meta_description = c;
    } else if (t == "footer" || names_footer(el)) {
      ++footer_;
    } else if (t == "a") {
      const char* href = attribute(el, "href");
      // An anchor without href stores nullopt, so no text is gathered for it. Clearing the text
      // keeps words of an earlier anchor out of this one.
      link_target_ = href ? std::optional<std::string>(href) : std::nullopt;
      link_text_.clear();
    } else if (t == "img") {
      if (const char* alt = attribute(el, "alt"); alt && *alt) add("[이미지:" + std::string(alt) + "]");
    } else if (t == "table") {
      // Column names hold for one table only; a new table starts without any.
      header_.clear();
      row_.clear();
    } else if (t == "tr") {
      row_.clear();
    } else if (t == "td" || t == "th") {
      add(" ");  // neighbouring cells never run into each other ("02-111-2222" "02-333-4444")
      // The index is taken after the space was added, so a label inserted there later lands
      // between the space and the cell's own text.
      row_.push_back({out_.pieces.size(), footer_ > 0 ? out_.footer_pieces.size() : kNoFooter, {}});
    }
    // Runs after the branches above, so a footer element has already raised footer_ and its own
    // line break goes into the footer pieces as well.
    if (is_break_tag(t)) add(std::string(kLineBreak));
  }

  void end(const GumboElement& el) {
    const std::string t = tag_name(el);
    if (is_skip_tag(t) && skip_ > 0) {
      --skip_;
    } else if (t == "title") {
      in_title_ = false;
    } else if (t == "footer" && footer_ > 0) {
      --footer_;
    } else if (t == "tr") {
      // Labels wait for the end of the row, since the text of its cells is complete only then.
      finish_row();
    } else if (t == "table") {
      header_.clear();
      row_.clear();
    } else if (t == "a" && link_target_ && !link_target_->empty()) {
      // Each trimmed text node inside the link becomes one word group: "<b>Call</b> us" arrives as
      // "Call" and "us" and is stored as "Call us".
      std::string text;
      for (const auto& p : link_text_) {
        if (!text.empty()) text += ' ';
        text += p;
      }
      out_.links.emplace_back(*link_target_, std::string(util::trim_space(text)));
      link_target_.reset();
    }
  }

  void text(std::string_view s) {
    if (skip_ > 0) return;
    // Title text returns early and never becomes a piece of the visible text.
    if (in_title_) {
      out_.title += s;
      return;
    }
    if (link_target_) {
      const auto trimmed = util::trim_space(s);
      if (!trimmed.empty()) link_text_.emplace_back(trimmed);
    }
    // Text belongs to the cell opened last. The piece itself is added untrimmed, because its
    // spaces still separate words when the lines are joined.
    if (!row_.empty()) row_.back().text += s;
    add(std::string(s));
  }

 private:
  static bool is_description(const GumboElement& el) {
    const char* name = attribute(el, "name");
    if (name && lower_ascii(name) == "description") return true;
    const char* property = attribute(el, "property");
    return property && std::string_view(property) == "og:description";
  }

  // A table whose header row names its columns (TEL | FAX) over rows of numbers: each number
  // gets its column's name written before it, so the label stays with its own number.
  void finish_row() {
    // Clearing after the move puts row_ in a known empty state, so text between two rows is not
    // credited to an old cell.
    std::vector<Cell> row = std::move(row_);
    row_.clear();
    if (row.size() < 2) return;
    // A header has only short, non-blank cells without digits: "TEL | FAX" qualifies, "TEL |
    // 02-111-2222" does not. A later row that qualifies replaces the names.
    const bool header = std::all_of(row.begin(), row.end(), [](const Cell& c) {
      const auto t = util::trim_space(c.text);
      return !t.empty() && analysis::char_count(t) <= kHeaderCellLimit && analysis::digits_of(t).empty();
    });
    if (header) {
      header_.clear();
      for (const auto& c : row) header_.emplace_back(util::trim_space(c.text));
      return;
    }
    // Columns can be paired only when the counts agree. This also covers a table with no header so
    // far, as the row has at least two cells here.
    if (header_.size() != row.size()) return;
    const bool numbers = std::any_of(row.begin(), row.end(),
                                     [](const Cell& c) { return !analysis::find_phones(c.text).empty(); });
    if (!numbers) return;
    // Goes from the last cell to the first because each insertion shifts everything behind it.
    // With cells at pieces 10 and 12, inserting at 12 first leaves 10 correct; the other order
    // would make 12 point one piece too early.
    for (std::size_t k = row.size(); k-- > 0;) {
      if (util::trim_space(row[k].text).empty()) continue;
      std::string label = header_[k] + " ";
      out_.pieces.insert(out_.pieces.begin() + static_cast<std::ptrdiff_t>(row[k].piece_at), label);
      if (row[k].footer_at != kNoFooter)
        out_.footer_pieces.insert(out_.footer_pieces.begin() + static_cast<std::ptrdiff_t>(row[k].footer_at),
                                  label);
    }
  }

  // Footer text is stored twice, as pieces holds the text of the whole page. The copy comes first
  // because the second push moves the string away.
  void add(std::string piece) {
    if (footer_ > 0) out_.footer_pieces.push_back(piece);
    out_.pieces.push_back(std::move(piece));
  }

  HtmlText& out_;
  // A depth and not a flag: in an svg that holds a style element the count goes 1, 2, 1, and text
  // after the inner end is still dropped.
  int skip_ = 0;
  bool in_title_ = false;
  int footer_ = 0;
  std::optional<std::string> link_target_;
  std::vector<std::string> link_text_;

  // The cells of the table row being read: where each began in the pieces and its text.
  struct Cell {
    std::size_t piece_at;
    std::size_t footer_at;
    std::string text;
  };
  // The largest size_t value, which cannot be a real index into the footer pieces.
  static constexpr std::size_t kNoFooter = static_cast<std::size_t>(-1);
  static constexpr std::size_t kHeaderCellLimit = 20;
  std::vector<Cell> row_;
  std::vector<std::string> header_;  // the column names of the current table, or empty
};

// Parse errors are not wanted, and gumbo copies the whole stack of open elements into every
// error it records: on a deeply nested page that costs memory quadratic in the depth.
const GumboOptions& parse_options() {
  // Built once, on first use, and then shared by all parses. The same options go to parsing and to
  // destroying, since they carry the allocator functions that must match.
  static const GumboOptions options = [] {
    GumboOptions o = kGumboDefaultOptions;
    o.max_errors = 0;
    return o;
  }();
  return options;
}

struct OutputDeleter {
  void operator()(GumboOutput* o) const { gumbo_destroy_output(&parse_options(), o); }
};

bool is_void_tag(std::string_view t) {
  for (std::string_view v : {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                             "param", "source", "track", "wbr", "keygen", "frame", "basefont", "bgsound"})
    if (t == v) return true;
  return false;
}

// Tags the tree builder closes by itself when a sibling starts; they do not deepen the tree.
bool is_self_closing_kind(std::string_view t) {
  for (std::string_view v : {"p", "li", "dt", "dd", "tr", "td", "th", "option", "optgroup", "rb", "rt", "rp",
                             "rtc", "tbody", "thead", "tfoot", "colgroup", "caption"})
    if (t == v) return true;
  return false;
}

// Inside these elements a '<' is plain text, so the scan must not count tags there.
bool is_raw_text_tag(std::string_view t) {
  for (std::string_view v : {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes",
                             "noscript", "plaintext"})
    if (t == v) return true;
  return false;
}

// Straight nesting meets this bound first: 5000 levels add up to 12,502,500 units of work. The
// second bound catches wide pages. Below 1000 open elements, which cost 500,500, each further
// child adds 1001, so the 19,481st child crosses 20,000,000.
constexpr std::size_t kMaxDepth = 5000;
constexpr std::uint64_t kMaxNestingWork = 20'000'000;  // sum of the depths at each start tag

}  // namespace

namespace detail {

// One pass over the raw text that tracks an estimated depth without building anything. It returns
// the offset of the tag that crosses a bound, so the prefix ends just before that tag, or the full
// length when no bound is crossed or an unfinished construct ends the scan.
std::size_t parse_prefix_length(std::string_view html) {
  std::size_t depth = 0;
  std::uint64_t work = 0;
  std::size_t i = 0;
  std::string name;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.substr(i, 4) == "<!--") {
      const auto end = html.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    const bool closing = i + 1 < html.size() && html[i + 1] == '/';
    std::size_t j = i + 1 + (closing ? 1 : 0);
    name.clear();
    while (j < html.size() && (std::isalnum(static_cast<unsigned char>(html[j])) || html[j] == '-')) {
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[j])));
      ++j;
    }
    const auto gt = html.find('>', j);
    if (gt == std::string_view::npos) break;
    if (name.empty()) {  // "<!doctype>", "<?xml>", a stray '<'
      // A stray '<' moves on by one character only, so in "a < b <div>" the div is still found.
      // Reading html[i + 1] stays in range because a '>' was found at or after it.
      i = (html[i + 1] == '!' || html[i + 1] == '?') ? gt + 1 : i + 1;
      continue;
    }
    const std::size_t tag_start = i;
    i = gt + 1;
    // Tags that never raised the depth must not lower it, so the end tag of a raw text element is
    // passed over as well.
    if (is_void_tag(name) || is_self_closing_kind(name) || (closing && is_raw_text_tag(name))) continue;
    if (closing) {
      // A stray end tag at depth zero is ignored; the unsigned count would wrap around otherwise.
      if (depth > 0) --depth;
      continue;
    }
    if (html[gt - 1] == '/') continue;  // <x/>
    if (is_raw_text_tag(name)) {
      // Its content is text up to the matching end tag.
      std::size_t k = i;
      // Looks for "</" followed by the same name in any letter case. In a script holding "<div>"
      // as a string, that div adds no depth.
      while ((k = html.find("</", k)) != std::string_view::npos) {
        std::size_t m = 0;
        while (m < name.size() && k + 2 + m < html.size() &&
               std::tolower(static_cast<unsigned char>(html[k + 2 + m])) == name[m])
          ++m;
        if (m == name.size()) break;
        k += 2;
      }
      if (k == std::string_view::npos) break;
      // Continues at the end tag itself, which the next round reads and passes over.
      i = k;
      continue;
    }
    ++depth;
    // Three nested div tags add 1, 2 and 3, so work is 6 when the third opens.
    work += depth;
    if (depth > kMaxDepth || work > kMaxNestingWork) return tag_start;
  }
  return html.size();
}

}  // namespace detail

void extract_html(std::string_view html, HtmlText& out) {
  // A cut page still gives a full tree, as gumbo closes the open elements itself at the end of the
  // input.
  html = html.substr(0, detail::parse_prefix_length(html));
  std::unique_ptr<GumboOutput, OutputDeleter> doc(
      gumbo_parse_with_options(&parse_options(), html.data(), html.size()));
  if (!doc) return;
  Walker walker(out);
  // Iterative walk (deeply nested pages must not exhaust the stack): enter = start tag,
  // leave = end tag, text nodes in between.
  struct Frame {
    const GumboNode* node;
    // Index of the next child to visit; the node is left once it reaches the child count.
    unsigned next;
    bool counted;  // the element raised start events (parser-inserted ones do not)
  };
  std::vector<Frame> stack;
  stack.push_back({doc->root, 0, false});
  const GumboNode* root = doc->root;
  if (root->type == GUMBO_NODE_ELEMENT && !(root->parse_flags & GUMBO_INSERTION_BY_PARSER)) {
    walker.start(root->v.element);
    stack.back().counted = true;
  }
  while (!stack.empty()) {
    Frame& f = stack.back();
    const GumboElement& el = f.node->v.element;
    if (f.next >= el.children.length) {
      if (f.counted) walker.end(el);
      stack.pop_back();
      continue;
    }
    // The index moves on before anything is pushed, because push_back may relocate the stack and
    // leave f dangling.
    const auto* child = static_cast<const GumboNode*>(el.children.data[f.next++]);
    switch (child->type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        // Elements the page never wrote, such as an implied tbody, raise no events of their own,
        // but their children are still visited.
        const bool counted = !(child->parse_flags & GUMBO_INSERTION_BY_PARSER);
        if (counted) walker.start(child->v.element);
        stack.push_back({child, 0, counted});
        break;
      }
      // Whitespace nodes count as text because they may be all that separates two words. Gumbo has
      // already decoded the character references.
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        walker.text(child->v.text.text);
        break;
      default:
        break;
    }
  }
}

// If the walk throws, nothing comes back from this form; a caller that wants the partial result
// must pass its own HtmlText.
HtmlText extract_html(std::string_view html) {
  HtmlText out;
  extract_html(html, out);
  return out;
}

std::vector<std::string> lines_from_pieces(const std::vector<std::string>& pieces) {
  std::vector<std::string> lines;
  std::string line;
  // Ends the current line. Blank ones vanish here, which is why "\r\n" can flush twice without
  // leaving an empty line.
  auto flush = [&] {
    const auto t = util::trim_space(line);
    if (!t.empty()) lines.emplace_back(t);
    line.clear();
  };
  // Kept across pieces, so "a " followed by " b" gives "a b" with one space.
  bool in_run = false;  // inside a run of spaces, tabs or no-break spaces
  for (const auto& piece : pieces) {
    for (auto c : util::CodePoints(piece)) {
      if (c.cp == '\n' || c.cp == '\r') {
        flush();
        in_run = false;
        continue;
      }
      if (c.cp == ' ' || c.cp == '\t' || c.cp == 0xA0) {
        if (!in_run) line += ' ';
        in_run = true;
        continue;
      }
      in_run = false;
      // Copies the original bytes of the character; the code point is used only to classify it.
      line.append(piece, c.pos, c.len);
    }
  }
  flush();
  return lines;
}

}  // namespace telvane::sources
