#pragma once
// Edits a workbook the way an office does: LibreOffice opens it, cells are typed, columns
// inserted, sheets added or moved, and it is saved again as XLSX. The changes run as a small
// Basic macro inside LibreOffice headless, in a private profile of its own, so what comes back
// is exactly what a real spreadsheet program writes.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace telvane::kit::office {

// One step of an edit script; steps run in order.
struct Step {
  std::string line;  // tab-separated command for the macro
};

Step open(const std::filesystem::path& workbook);
// Types `value` into the cell (A1 notation), as a person would: "12" becomes a number.
Step type(std::string_view sheet, std::string_view cell, std::string_view value);
// Inserts one empty column before the 0-based column `index`.
Step insert_column(std::string_view sheet, int index);
Step add_sheet(std::string_view name, int position);
Step move_sheet(std::string_view name, int position);
// Saves the open workbook as XLSX under `path` and closes it.
Step save_xlsx(const std::filesystem::path& path);

// "A1" notation of a 0-based column and a 1-based row.
std::string cell_name(std::size_t column, std::size_t row);

// Runs the steps in LibreOffice headless with a fresh profile below `work_dir`. Returns an
// empty text on success, else what went wrong (LibreOffice missing, the macro's error).
std::string run(const std::vector<Step>& steps, const std::filesystem::path& work_dir);

}  // namespace telvane::kit::office
