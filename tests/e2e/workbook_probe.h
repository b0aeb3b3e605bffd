#pragma once
// Reading a written workbook back for assertions: every sheet as rows of texts, and the list
// validations (drop-downs) of a sheet straight from its XML part.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace telvane::e2e {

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

std::vector<SheetTable> read_workbook(const std::filesystem::path& path);

struct ListValidation {
  std::string type;
  bool allow_blank = false;
  std::string values;  // the formula's list, quotes removed ("확보,제외")
  std::string error_title, error, prompt_title, prompt;
  std::uint32_t column = 0;  // 1-based
  std::uint32_t first_row = 0, last_row = 0;
};

std::vector<ListValidation> validations(const std::filesystem::path& workbook, const std::string& sheet_part);

}  // namespace telvane::e2e
