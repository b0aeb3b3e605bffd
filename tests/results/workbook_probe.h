#pragma once
// Looks into the XML parts of a written workbook: styles, panes, widths, validations.
#include <filesystem>
#include <string>

namespace telvane::testing_results {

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

}  // namespace telvane::testing_results
