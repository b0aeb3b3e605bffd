#pragma once
// Workbook files for tests: text-only lists written with libxlsxwriter, hand-made zip
// packages for broken or unusual workbooks, and re-saving through LibreOffice.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/temp_dir.h"  // TempDir, for the tests that write workbooks

namespace telvane::kit {

// One sheet of text cells; an empty text leaves the cell out.
struct TextSheet {
  std::string name;
  std::vector<std::vector<std::string>> rows;
};

// Writes the sheets in order with libxlsxwriter, every non-empty value as a text cell.
void write_text_workbook(const std::filesystem::path& path, const std::vector<TextSheet>& sheets);

using ZipEntries = std::vector<std::pair<std::string, std::string>>;  // entry name, content

// Writes a zip with the given entries, deflated.
void write_zip(const std::filesystem::path& path, const ZipEntries& entries);

// The parts of a minimal workbook around the given worksheet XML documents (sheet names
// Sheet1, Sheet2, ...); shared strings and styles are added when not empty.
ZipEntries minimal_xlsx(const std::vector<std::string>& sheet_xml, const std::string& shared_strings_xml = {},
                        const std::string& styles_xml = {}, const std::string& workbook_pr = {});

// A worksheet document around the given <sheetData> rows.
std::string sheet_xml(std::string_view rows);

// Sheets of an XLSX file as rows of cell texts, read with our own reader; a row number
// skipped in the file stands as an empty row.
using BookTexts = std::map<std::string, std::vector<std::vector<std::string>>>;
BookTexts read_book(const std::filesystem::path& path);

// The raw bytes of one part of a zip package; empty when the part is missing.
std::string read_part(const std::filesystem::path& path, const std::string& part);

// Path of LibreOffice's soffice, or empty when it is not installed.
std::filesystem::path find_soffice();

// Saves `input` as another format with LibreOffice headless (private profile under out_dir);
// returns the written file, or an empty path when the conversion failed.
std::filesystem::path soffice_convert(const std::filesystem::path& input,
                                      const std::filesystem::path& out_dir, std::string_view format = "xlsx",
                                      std::string_view infilter = {});

}  // namespace telvane::kit
