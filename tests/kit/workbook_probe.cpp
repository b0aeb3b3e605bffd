/*
 * Reads saved workbooks back so that tests can check them. read_workbook gets cell texts through
 * sheets::XlsxReader; the checks on types, fills, fonts, panes, widths and lists search the raw
 * XML from read_part instead. Those go from a sheet name through sheet_part to the worksheet
 * document, and for styles on from the `s` index of a cell into the tables of styles_of. The
 * search is plain text matching, not XML parsing, so it relies on double quotes and on certain
 * attributes coming first. Nothing is kept between calls.
 */
#include "kit/workbook_probe.h"

#include <cmath>
#include <string_view>
#include <utility>

#include "kit/workbook_files.h"
#include "sheets/xlsx_reader.h"

namespace telvane::kit {

namespace {

// &amp; is resolved last, so that "&amp;lt;" ends as the text "&lt;" and not as "<". The search
// goes on behind each replaced character and does not resolve it twice. Numeric references stay as
// they are.
std::string unescape(std::string s) {
  const std::pair<const char*, const char*> refs[] = {
      {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [from, to] : refs) {
    const std::string f = from;
    for (std::size_t p = s.find(f); p != std::string::npos; p = s.find(f, p + 1)) s.replace(p, f.size(), to);
  }
  return s;
}

// The value of an attribute of a tag, entities resolved; "" when absent.
std::string attr(std::string_view tag, std::string_view name) {
  // The leading space and the `="` make the name match whole: "id" is not found in r:id, nor
  // "error" in errorTitle.
  const std::string key = " " + std::string(name) + "=\"";
  const auto p = tag.find(key);
  if (p == std::string_view::npos) return {};
  const auto start = p + key.size();
  const auto end = tag.find('"', start);
  return end == std::string_view::npos ? std::string()
                                       : unescape(std::string(tag.substr(start, end - start)));
}

// The opening tags `<name ` (or `<name>`) inside the section `<section ...>...</section>`.
std::vector<std::string> tags_in(const std::string& xml, const std::string& section,
                                 const std::string& name) {
  std::vector<std::string> out;
  const auto s = xml.find("<" + section);
  if (s == std::string::npos) return out;
  const auto e = xml.find("</" + section + ">", s);
  std::size_t p = s;
  while ((p = xml.find("<" + name, p)) != std::string::npos && p < e) {
    const char next = xml[p + name.size() + 1];
    // Skips longer names with the same start: a search for "font" first meets the section tag
    // <fonts itself, where the next character is 's'.
    if (next != ' ' && next != '>' && next != '/') {
      ++p;
      continue;
    }
    const auto close = xml.find("</" + name + ">", p);
    const auto selfclose = xml.find("/>", p);
    const auto gt = xml.find('>', p);
    std::size_t end = gt;
    // An element with content is returned with its children, up to the "<" of its end tag; a
    // self-closing one ends at its own ">". cell_fill, font_everywhere and has_list search these
    // children.
    if (xml[gt - 1] != '/' && close != std::string::npos && close < e) end = close;
    (void)selfclose;
    out.push_back(xml.substr(p, end - p + 1));
    p = end;
  }
  return out;
}

// The closing quote in the search keeps A1 apart from A10. `r` must be the first attribute of the
// cell.
std::string cell_tag(const std::string& xml, const std::string& ref) {
  const auto p = xml.find("<c r=\"" + ref + "\"");
  if (p == std::string::npos) return {};
  return xml.substr(p, xml.find('>', p) - p + 1);
}

// The entries stand in file order because their position is their id: `s` of a cell indexes xfs,
// and fillId and fontId of that entry index fills and fonts.
struct Styles {
  std::vector<std::string> xfs, fills, fonts;
};

Styles styles_of(const std::filesystem::path& book) {
  const std::string xml = read_part(book, "xl/styles.xml");
  return {tags_in(xml, "cellXfs", "xf"), tags_in(xml, "fills", "fill"), tags_in(xml, "fonts", "font")};
}

// "Q2:Q8" or "F2" → column and rows.
void parse_sqref(const std::string& ref, ListValidation& v) {
  // Letters count in base 26 with A as 1: Q is 17 and AB is 1 * 26 + 2 = 28. "Q2:Q8" gives column
  // 17 and rows 2 to 8; the column of the second cell is dropped. std::stoul throws when no row
  // number follows the letters.
  auto cell = [](const std::string& a, std::uint32_t& col, std::uint32_t& row) {
    std::size_t i = 0;
    col = 0;
    while (i < a.size() && a[i] >= 'A' && a[i] <= 'Z')
      col = col * 26 + static_cast<std::uint32_t>(a[i++] - 'A' + 1);
    row = static_cast<std::uint32_t>(std::stoul(a.substr(i)));
  };
  const auto colon = ref.find(':');
  std::uint32_t c2 = 0;
  cell(ref.substr(0, colon), v.column, v.first_row);
  if (colon == std::string::npos)
    v.last_row = v.first_row;
  else
    cell(ref.substr(colon + 1), c2, v.last_row);
}

}  // namespace

// Rows and columns count from 1. Anything outside the table reads as "", as an empty cell does.
std::string SheetTable::cell(std::size_t row, std::size_t col) const {
  if (row == 0 || col == 0 || row > rows.size() || col > rows[row - 1].size()) return {};
  return rows[row - 1][col - 1];
}

// Returns a column counted from 1, so 0 is free to mean not found. The first of several equal
// headers wins.
std::size_t SheetTable::column(std::size_t header_row, const std::string& header) const {
  if (header_row == 0 || header_row > rows.size()) return 0;
  const auto& r = rows[header_row - 1];
  for (std::size_t c = 0; c < r.size(); ++c)
    if (r[c] == header) return c + 1;
  return 0;
}

// Starts below the header row and returns the first match. An empty `value` also matches a row too
// short to reach the column, since cell() gives "" there.
std::size_t SheetTable::find_row(std::size_t header_row, const std::string& header,
                                 const std::string& value) const {
  const std::size_t col = column(header_row, header);
  if (col == 0) return 0;
  for (std::size_t r = header_row + 1; r <= rows.size(); ++r)
    if (cell(r, col) == value) return r;
  return 0;
}

std::vector<SheetTable> read_workbook(const std::filesystem::path& path) {
  sheets::XlsxReader reader(path);
  std::vector<SheetTable> out;
  for (std::size_t i = 0; i < reader.sheets().size(); ++i) {
    SheetTable t;
    t.name = reader.sheets()[i].name;
    t.part = reader.sheets()[i].part;
    reader.read_sheet(i, [&](std::uint32_t row_number, const sheets::Row& cells) {
      // Keeps the index equal to the row number less 1: if row 4 follows row 1, rows 2 and 3 are
      // left empty.
      if (t.rows.size() < row_number) t.rows.resize(row_number);
      auto& row = t.rows[row_number - 1];
      for (const auto& c : cells) row.push_back(c.as_text());
      return true;
    });
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<ListValidation> validations(const std::filesystem::path& workbook,
                                        const std::string& sheet_part) {
  const std::string xml = read_part(workbook, sheet_part);
  std::vector<ListValidation> out;
  // The space after the name passes over the enclosing <dataValidations> tag.
  for (std::size_t p = xml.find("<dataValidation "); p != std::string::npos;
       p = xml.find("<dataValidation ", p + 1)) {
    const auto tag_end = xml.find('>', p);
    const auto close = xml.find("</dataValidation>", p);
    if (tag_end == std::string::npos || close == std::string::npos) break;
    const std::string tag = xml.substr(p, tag_end - p);
    ListValidation v;
    v.type = attr(tag, "type");
    v.allow_blank = attr(tag, "allowBlank") == "1";
    v.error_title = attr(tag, "errorTitle");
    v.error = attr(tag, "error");
    v.prompt_title = attr(tag, "promptTitle");
    v.prompt = attr(tag, "prompt");
    parse_sqref(attr(tag, "sqref"), v);
    const auto f1 = xml.find("<formula1>", tag_end);
    // A formula behind the end tag belongs to a later validation.
    if (f1 != std::string::npos && f1 < close) {
      const auto f1_end = xml.find("</formula1>", f1);
      std::string formula = unescape(xml.substr(f1 + 10, f1_end - f1 - 10));
      // A list written out in the formula is quoted, so "a,b" in quotes becomes a,b; a reference
      // to a cell range has no quotes and is kept whole.
      if (formula.size() >= 2 && formula.front() == '"' && formula.back() == '"')
        formula = formula.substr(1, formula.size() - 2);
      v.values = formula;
    }
    out.push_back(std::move(v));
  }
  return out;
}

// Takes two steps: workbook.xml maps the sheet name to an r:id, and the relationships map that id
// to a target relative to xl/. For example, Sheet1 leads to rId1 and on to
// xl/worksheets/sheet1.xml. The name is compared with the raw XML, so it must be one that needs no
// escaping.
std::string sheet_part(const std::filesystem::path& book, const std::string& sheet) {
  const std::string wb = read_part(book, "xl/workbook.xml");
  const auto p = wb.find("<sheet name=\"" + sheet + "\"");
  if (p == std::string::npos) return {};
  const std::string tag = wb.substr(p, wb.find('>', p) - p);
  const std::string rid = attr(tag, "r:id");
  const std::string rels = read_part(book, "xl/_rels/workbook.xml.rels");
  const auto q = rels.find("Id=\"" + rid + "\"");
  // Goes back to the start of the tag, as Id need not be its first attribute.
  const auto start = rels.rfind("<Relationship", q);
  const std::string rel = rels.substr(start, rels.find('>', q) - start);
  return "xl/" + attr(rel, "Target");
}

// `index` counts from 0, unlike the result of SheetTable::column: 0 is A, 25 is Z. For 26 the loop
// starts at 27, puts down A, goes on with 26 / 26 = 1 and puts another A in front: AA.
std::string column_letter(std::size_t index) {
  std::string out;
  ++index;
  while (index > 0) {
    out.insert(out.begin(), static_cast<char>('A' + (index - 1) % 26));
    index = (index - 1) / 26;
  }
  return out;
}

std::string cell_type(const std::filesystem::path& book, const std::string& sheet, const std::string& ref) {
  const std::string tag = cell_tag(read_part(book, sheet_part(book, sheet)), ref);
  if (tag.empty()) return {};
  const std::string t = attr(tag, "t");
  // A cell without a `t` attribute is numeric by the file format's default. "" is left for a cell
  // that is not in the file.
  return t.empty() ? "n" : t;
}

std::string cell_fill(const std::filesystem::path& book, const std::string& sheet, const std::string& ref) {
  const std::string tag = cell_tag(read_part(book, sheet_part(book, sheet)), ref);
  const std::string s = attr(tag, "s");
  if (s.empty()) return {};
  const Styles st = styles_of(book);
  const std::string fill_id = attr(st.xfs.at(std::stoul(s)), "fillId");
  if (fill_id.empty()) return {};
  const std::string& fill = st.fills.at(std::stoul(fill_id));
  // In a solid pattern the foreground colour is the one that fills the cell.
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

// `column` counts from 1, as min and max do, and one <col> may cover several columns. The fraction
// is cut off, so a width of 12.71 gives 12; -1 means no entry covers the column.
int column_width(const std::filesystem::path& book, const std::string& sheet, int column) {
  const std::string xml = read_part(book, sheet_part(book, sheet));
  for (const auto& tag : tags_in(xml, "cols", "col")) {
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
      // A cell without a style index fails the check at once.
      if (s.empty()) return false;
      const std::string& f = st.fonts.at(std::stoul(attr(st.xfs.at(std::stoul(s)), "fontId")));
      if (f.find("<name val=\"" + font + "\"") == std::string::npos) return false;
      ++count;
    }
  }
  // A workbook without cells has shown nothing about its font, so it does not pass.
  return count > 0;
}

bool has_list(const std::filesystem::path& book, const std::string& sheet, const std::string& sqref,
              const std::string& formula) {
  const std::string xml = read_part(book, sheet_part(book, sheet));
  // A range of one cell is written as that cell alone.
  std::string want = sqref;
  const auto colon = want.find(':');
  // "F2:F2" becomes "F2".
  if (colon != std::string::npos && want.substr(0, colon) == want.substr(colon + 1)) want.resize(colon);
  for (const auto& tag : tags_in(xml, "dataValidations", "dataValidation")) {
    if (attr(tag, "type") != "list" || attr(tag, "sqref") != want) continue;
    // Compared with the raw XML, so `formula` must carry its quotes and escapes as in the file,
    // unlike the values from validations().
    if (tag.find("<formula1>" + formula + "</formula1>") != std::string::npos) return true;
  }
  return false;
}

}  // namespace telvane::kit
