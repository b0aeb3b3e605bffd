/*
 * Reads finished workbooks back so that tests can compare them with what was meant to be written.
 * Cell texts come through the program's own XlsxReader and land in SheetTable rows, which are then
 * searched by header and value with 1-based positions, 0 meaning not found. Drop-down rules take
 * another path: the sheet's XML is pulled out of the zip container and scanned as plain text. The
 * part name stored by read_workbook is what validations needs to find that XML.
 */
#include "workbook_probe.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

#include "sheets/xlsx_reader.h"

namespace telvane::e2e {

// Row or column 0 is checked before the subtraction, which would otherwise wrap around. Together
// with the upper bounds this lets a failed lookup be passed straight in and give an empty text.
std::string SheetTable::cell(std::size_t row, std::size_t col) const {
  if (row == 0 || col == 0 || row > rows.size() || col > rows[row - 1].size()) return {};
  return rows[row - 1][col - 1];
}

std::size_t SheetTable::column(std::size_t header_row, const std::string& header) const {
  if (header_row == 0 || header_row > rows.size()) return 0;
  const auto& r = rows[header_row - 1];
  for (std::size_t c = 0; c < r.size(); ++c)
    if (r[c] == header) return c + 1;
  return 0;
}

// An unknown header ends the search at once with 0. Rows shorter than the column count as holding
// an empty text, so searching for an empty value can match them.
std::size_t SheetTable::find_row(std::size_t header_row, const std::string& header, const std::string& value) const {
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
      // Row numbers can skip empty rows. If row 5 follows row 2, the table grows to five entries
      // and rows 3 and 4 stay empty, which keeps index plus one equal to the sheet's row number.
      if (t.rows.size() < row_number) t.rows.resize(row_number);
      auto& row = t.rows[row_number - 1];
      for (const auto& c : cells) row.push_back(c.as_text());
      return true;
    });
    out.push_back(std::move(t));
  }
  return out;
}

namespace {

// Returns one entry of the zip container, unpacked. The archive is opened read-only and discarded
// on every way out; the entry handle is declared after it and so is closed first. A missing entry
// or a short read throws instead of giving partial XML.
std::string zip_entry(const std::filesystem::path& path, const std::string& name) {
  int err = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> za(zip_open(path.c_str(), ZIP_RDONLY, &err), &zip_discard);
  if (!za) throw std::runtime_error("cannot open " + path.string());
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(za.get(), name.c_str(), 0, &st) != 0) throw std::runtime_error("no entry " + name);
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> f(zip_fopen(za.get(), name.c_str(), 0), &zip_fclose);
  if (!f) throw std::runtime_error("cannot read " + name);
  std::string data(static_cast<std::size_t>(st.size), '\0');
  if (zip_fread(f.get(), data.data(), data.size()) != static_cast<zip_int64_t>(data.size()))
    throw std::runtime_error("short read " + name);
  return data;
}

std::string unescape(std::string s) {
  // The ampersand reference has to come last: the text &amp;lt; must end as &lt; and would become
  // < if it were decoded first. Searching on from p + 1 likewise keeps a freshly written ampersand
  // from being decoded twice.
  const std::pair<const char*, const char*> refs[] = {{"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"},
                                                      {"&gt;", ">"},    {"&amp;", "&"}};
  for (const auto& [from, to] : refs) {
    const std::string f = from;
    for (std::size_t p = s.find(f); p != std::string::npos; p = s.find(f, p + 1)) s.replace(p, f.size(), to);
  }
  return s;
}

std::string attribute(const std::string& tag, const std::string& name) {
  // The leading space and the trailing equals sign with its quote make the name match whole, so
  // asking for error does not find errorTitle.
  const std::string key = " " + name + "=\"";
  const auto p = tag.find(key);
  if (p == std::string::npos) return {};
  const auto start = p + key.size();
  const auto end = tag.find('"', start);
  return end == std::string::npos ? std::string() : unescape(tag.substr(start, end - start));
}

// "Q2:Q8" or "F2" → column and rows.
void parse_sqref(const std::string& ref, ListValidation& v) {
  // Letters are read as a base-26 number with A as 1, so Q gives 17 and AB gives 1 * 26 + 2 = 28.
  // For Q2:Q8 the result is column 17, rows 2 to 8; the column of the second cell is read but
  // dropped. A reference without digits makes stoul throw.
  auto cell = [](const std::string& a, std::uint32_t& col, std::uint32_t& row) {
    std::size_t i = 0;
    col = 0;
    while (i < a.size() && a[i] >= 'A' && a[i] <= 'Z') col = col * 26 + static_cast<std::uint32_t>(a[i++] - 'A' + 1);
    row = static_cast<std::uint32_t>(std::stoul(a.substr(i)));
  };
  const auto colon = ref.find(':');
  std::uint32_t c2 = 0;
  cell(ref.substr(0, colon), v.column, v.first_row);
  if (colon == std::string::npos) v.last_row = v.first_row;
  else cell(ref.substr(colon + 1), c2, v.last_row);
}

}  // namespace

std::vector<ListValidation> validations(const std::filesystem::path& workbook, const std::string& sheet_part) {
  const std::string xml = zip_entry(workbook, sheet_part);
  std::vector<ListValidation> out;
  // The space after the element name keeps the enclosing dataValidations element from matching.
  for (std::size_t p = xml.find("<dataValidation "); p != std::string::npos; p = xml.find("<dataValidation ", p + 1)) {
    const auto tag_end = xml.find('>', p);
    const auto close = xml.find("</dataValidation>", p);
    if (tag_end == std::string::npos || close == std::string::npos) break;
    const std::string tag = xml.substr(p, tag_end - p);
    ListValidation v;
    v.type = attribute(tag, "type");
    v.allow_blank = attribute(tag, "allowBlank") == "1";
    v.error_title = attribute(tag, "errorTitle");
    v.error = attribute(tag, "error");
    v.prompt_title = attribute(tag, "promptTitle");
    v.prompt = attribute(tag, "prompt");
    parse_sqref(attribute(tag, "sqref"), v);
    const auto f1 = xml.find("<formula1>", tag_end);
    // The formula must begin before this rule's closing tag; otherwise a rule without one would
    // pick up the list of the next rule.
    if (f1 != std::string::npos && f1 < close) {
      const auto f1_end = xml.find("</formula1>", f1);
      // The opening tag is 10 characters long. Unescaping comes before the quote check because the
      // quotes around the list may themselves be written as references.
      std::string formula = unescape(xml.substr(f1 + 10, f1_end - f1 - 10));
      if (formula.size() >= 2 && formula.front() == '"' && formula.back() == '"')
        formula = formula.substr(1, formula.size() - 2);
      v.values = formula;
    }
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace telvane::e2e
