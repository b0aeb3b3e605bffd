#pragma once
// The engine comparison workbook: the comparison rows and a summary sheet.
#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace telvane::sheets {

// Name, representative, ① status, phone, mobile and grade, ①–② comparison, ③ in short, ①–③ comparison.
using CompareRow = std::array<std::string, 9>;

// Writes sheet "판단비교" with the rows and sheet "요약" with the label–value pairs.
void write_comparison(const std::filesystem::path& path, const std::vector<CompareRow>& rows,
                      const std::vector<std::pair<std::string, std::string>>& summary);

}  // namespace telvane::sheets
