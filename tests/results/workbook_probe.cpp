/*
 * Answers questions about a written workbook by plain text search in its XML parts, without an XML
 * parser. Most questions start from a sheet name, which sheet_part turns into the part's path, and
 * then cut out the tags they need and read attributes from them. Style questions go on from the
 * cell's style index into styles.xml. Each call reads the parts again, so nothing is kept between
 * calls.
 */
#include "workbook_probe.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "ledger_fixture.h"

namespace telvane::testing_results {

namespace {

std::string attr(std::string_view tag, std::string_view name) {
  // The leading space makes the name match whole: asking for "id" does not stop at r:id="...". A
  // missing attribute and an empty one both come back as "".
  const std::string key = " " + std::string(name) + "=\"";
  const auto p = tag.find(key);
  if (p == std::string_view::npos) return {};
  const auto start = p + key.size();
  return std::string(tag.substr(start, tag.find('"', start) - start));
}

// The opening tags `<name ` (or `<name>`) inside the section `<section ...>...</section>`.
std::vector<std::string> tags_in(const std::string& xml, const std::string& section, const std::string& name) {
  std::vector<std::string> out;
  const auto s = xml.find("<" + section);
  if (s == std::string::npos) return out;
  const auto e = xml.find("</" + section + ">", s);
  std::size_t p = s;
  while ((p = xml.find("<" + name, p)) != std::string::npos && p < e) {
    // The search begins at the section's own tag, so looking for "fill" first meets "<fills". The
    // character after the name tells them apart: 's' is skipped, while a space, '>' or '/' is
    // accepted.
    const char next = xml[p + name.size() + 1];
    if (next != ' ' && next != '>' && next != '/') {
      ++p;
      continue;
    }
    const auto close = xml.find("</" + name + ">", p);
    const auto selfclose = xml.find("/>", p);
    const auto gt = xml.find('>', p);
    std::size_t end = gt;
    // An element with content is kept up to its closing tag, so children such as fgColor stay
    // searchable. A self-closed one must end at its own '>', or it would swallow the following
    // siblings up to a later closing tag.
    if (xml[gt - 1] != '/' && close != std::string::npos && close < e) end = close;
    (void)selfclose;
    out.push_back(xml.substr(p, end - p + 1));
    p = end;
  }
  return out;
}

std::string cell_tag(const std::string& xml, const std::string& ref) {
  // The closing quote in the key keeps A1 from matching A10. The search also expects r to be the
  // first attribute of the cell.
  const auto p = xml.find("<c r=\"" + ref + "\"");
  if (p == std::string::npos) return {};
  return xml.substr(p, xml.find('>', p) - p + 1);
}

// Positions matter here: a cell's s attribute indexes xfs, and the fillId and fontId found there
// index fills and fonts. tags_in keeps document order, which makes this work.
struct Styles {
  std::vector<std::string> xfs, fills, fonts;
};

Styles styles_of(const std::filesystem::path& book) {
  const std::string xml = read_part(book, "xl/styles.xml");
  return {tags_in(xml, "cellXfs", "xf"), tags_in(xml, "fills", "fill"), tags_in(xml, "fonts", "font")};
}

}  // namespace

// Follows the workbook's own links: sheet name to r:id, r:id to the relationship with that Id, and
// its Target, taken as relative to xl/. An unknown sheet gives "".
std::string sheet_part(const std::filesystem::path& book, const std::string& sheet) {
  const std::string wb = read_part(book, "xl/workbook.xml");
  const auto p = wb.find("<sheet name=\"" + sheet + "\"");
  if (p == std::string::npos) return {};
  const std::string tag = wb.substr(p, wb.find('>', p) - p);
  const std::string rid = attr(tag, "r:id");
  const std::string rels = read_part(book, "xl/_rels/workbook.xml.rels");
  const auto q = rels.find("Id=\"" + rid + "\"");
  // Id may stand anywhere in the element, so the search steps back to the element's start to have
  // Target in the cut on either side of it.
  const auto start = rels.rfind("<Relationship", q);
  const std::string rel = rels.substr(start, rels.find('>', q) - start);
  return "xl/" + attr(rel, "Target");
}

std::string column_letter(std::size_t index) {
  std::string out;
  ++index;
  while (index > 0) {
    // There is no zero digit, hence the index - 1. Index 25 becomes 26 and gives 'Z' with 0 left;
    // index 26 becomes 27, gives 'A' with 1 left, then another 'A', so "AA".
    out.insert(out.begin(), static_cast<char>('A' + (index - 1) % 26));
    index = (index - 1) / 26;
  }
  return out;
}

std::string cell_type(const std::filesystem::path& book, const std::string& sheet, const std::string& ref) {
  const std::string tag = cell_tag(read_part(book, sheet_part(book, sheet)), ref);
  if (tag.empty()) return {};
  const std::string t = attr(tag, "t");
  return t.empty() ? "n" : t;
}

std::string cell_fill(const std::filesystem::path& book, const std::string& sheet, const std::string& ref) {
  const std::string tag = cell_tag(read_part(book, sheet_part(book, sheet)), ref);
  const std::string s = attr(tag, "s");
  if (s.empty()) return {};
  const Styles st = styles_of(book);
  // at() throws when an index points outside the list, so a broken style reference ends the test
  // instead of reading past the end.
  const std::string fill_id = attr(st.xfs.at(std::stoul(s)), "fillId");
  if (fill_id.empty()) return {};
  const std::string& fill = st.fills.at(std::stoul(fill_id));
  if (fill.find("patternType=\"solid\"") == std::string::npos) return {};
  const auto p = fill.find("<fgColor");
  return p == std::string::npos ? std::string{} : attr(fill.substr(p), "rgb");
}

bool frozen_at(const std::filesystem::path& book, const std::string& sheet, const std::string& top_left) {
  const std::string xml = read_part(book, sheet_part(book, sheet));
  const auto p = xml.find("<pane ");
  if (p == std::string::npos) return false;
  const std::string tag = xml.substr(p, xml.find('>', p) - p);
  return attr(tag, "topLeftCell") == top_left && attr(tag, "state") == "frozen";
}

int column_width(const std::filesystem::path& book, const std::string& sheet, int column) {
  const std::string xml = read_part(book, sheet_part(book, sheet));
  for (const auto& tag : tags_in(xml, "cols", "col")) {
    // One col element can cover a range of columns, so min and max are both inclusive bounds. A
    // width of 12.7 comes back as 12.
    if (std::stoi(attr(tag, "min")) <= column && column <= std::stoi(attr(tag, "max")))
      return static_cast<int>(std::floor(std::stod(attr(tag, "width"))));
  }
  return -1;
}

bool font_everywhere(const std::filesystem::path& book, const std::string& font) {
  const Styles st = styles_of(book);
  const std::string wb = read_part(book, "xl/workbook.xml");
  std::size_t p = 0, count = 0;
  while ((p = wb.find("<sheet name=\"", p)) != std::string::npos) {
    const std::string name = attr(wb.substr(p, wb.find('>', p) - p), "name");
    p += 5;
    const std::string xml = read_part(book, sheet_part(book, name));
    std::size_t c = 0;
    while ((c = xml.find("<c r=\"", c)) != std::string::npos) {
      const std::string tag = xml.substr(c, xml.find('>', c) - c + 1);
      c += 3;
      const std::string s = attr(tag, "s");
      // A cell without a style index counts as a failure straight away.
      if (s.empty()) return false;
      const std::string& f = st.fonts.at(std::stoul(attr(st.xfs.at(std::stoul(s)), "fontId")));
      if (f.find("<name val=\"" + font + "\"") == std::string::npos) return false;
      ++count;
    }
  }
  // A book without a single cell gives false, so an empty workbook cannot pass.
  return count > 0;
}

bool has_list(const std::filesystem::path& book, const std::string& sheet, const std::string& sqref,
              const std::string& formula) {
  const std::string xml = read_part(book, sheet_part(book, sheet));
  // A range of one cell is written as that cell alone.
  std::string want = sqref;
  const auto colon = want.find(':');
  // "B2:B2" is looked up as "B2", while "B2:B9" stays as it is.
  if (colon != std::string::npos && want.substr(0, colon) == want.substr(colon + 1)) want.resize(colon);
  for (const auto& tag : tags_in(xml, "dataValidations", "dataValidation")) {
    if (attr(tag, "type") != "list" || attr(tag, "sqref") != want) continue;
    // The formula is compared as it stands in the XML, so characters escaped there must be escaped
    // in the argument too.
    if (tag.find("<formula1>" + formula + "</formula1>") != std::string::npos) return true;
  }
  return false;
}

}  // namespace telvane::testing_results
