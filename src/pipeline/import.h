#pragma once
// Registers the companies of the list workbooks in the list folder and moves each workbook
// to the done folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "store/db.h"

namespace telvane::pipeline {

struct ImportResult {
  int new_count = 0;  // companies newly registered
  int updated = 0;    // existing companies updated
  std::vector<std::string> warnings;
};

// Imports every .xlsx/.xlsm directly in input_dir (INPUT_DIR; not "~$" lock files), in name order,
// committing each file before moving it to {input_dir}/처리완료/{run date}_{file name}.
// Rows are written as the reader hands them out, in one transaction per file. A file that
// cannot be read as a workbook — also when the damage is found after some of its rows — leaves
// nothing in the ledger, is reported and moved to {input_dir}/읽지못한파일/{run date}_{file name},
// so it is not retried every day.
ImportResult import_lists(SQLite::Database& ledger, const std::filesystem::path& input_dir,
                          std::string_view run_date);

// Folders below the list folder.
inline constexpr std::string_view DONE_FOLDER = "처리완료";
inline constexpr std::string_view UNREADABLE_FOLDER = "읽지못한파일";

namespace detail {
// The one company with this compared name whose representative is the same person under a
// mask ("김**" for "김철수"): same first character, same length, one of the two masked.
std::optional<store::Company> same_company_masked(SQLite::Database& ledger, std::string_view name_norm,
                                                  std::string_view ceo_norm);
}  // namespace detail

}  // namespace telvane::pipeline
