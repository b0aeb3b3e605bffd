#pragma once
// Reading a written workbook back for assertions: every sheet as rows of texts, and a look into
// its XML parts for what the texts do not show (styles, panes, widths, drop-downs).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace telvane::kit {

struct SheetTable {
  std::string name;
  std::string part;
  std::vector<std::vector<std::string>> rows;  // row 1 first; missing rows are empty

  std::string cell(std::size_t row, std::size_t col) const;  // 1-based; "" outside
  // The 1-based column of a header text in a header row, 0 when absent.
  std::size_t column(std::size_t header_row, const std::string& header) const;
  // The first row (1-based, after header_row) whose column holds value; 0 when none.
  std::size_t find_row(std::size_t header_row, const std::string& header, const std::string& value) const;
};

// The sheets in workbook order, read with our own reader.
std::vector<SheetTable> read_workbook(const std::filesystem::path& path);

struct ListValidation {
  std::string type;
  bool allow_blank = false;
  std::string values;  // the formula's list, quotes removed ("확보,제외")
  std::string error_title, error, prompt_title, prompt;
  std::uint32_t column = 0;  // 1-based
  std::uint32_t first_row = 0, last_row = 0;
};

// The validations of one worksheet part ("xl/worksheets/sheet2.xml").
std::vector<ListValidation> validations(const std::filesystem::path& workbook, const std::string& sheet_part);

// The worksheet part of the sheet with this name.
std::string sheet_part(const std::filesystem::path& book, const std::string& sheet);
std::string column_letter(std::size_t index);  // 0 → "A"
// The cell's type attribute ("s", "n", "inlineStr" …); "n" when absent, "" when no cell.
std::string cell_type(const std::filesystem::path& book, const std::string& sheet, const std::string& ref);
// The ARGB solid fill of the cell's style, "" when unfilled.
std::string cell_fill(const std::filesystem::path& book, const std::string& sheet, const std::string& ref);
bool frozen_at(const std::filesystem::path& book, const std::string& sheet, const std::string& top_left);
// Width of a 1-based column, cut to whole characters; -1 when not set.
int column_width(const std::filesystem::path& book, const std::string& sheet, int column);
// Every cell of every sheet uses a style whose font has this name.
bool font_everywhere(const std::filesystem::path& book, const std::string& font);
// A list validation over exactly `sqref` with this formula text.
bool has_list(const std::filesystem::path& book, const std::string& sheet, const std::string& sqref,
              const std::string& formula);

}  // namespace telvane::kit
