#pragma once
// Public data in the ledger: register files from the public-data folder loaded into
// public_biz, and the register applied to companies before any search is spent on them.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

#include "pipeline/schedule.h"
#include "store/db.h"

namespace telvane::pipeline {

inline constexpr std::size_t kPublicInsertBatch = 5000;

inline constexpr std::string_view SOURCE_PUBLIC = "공공데이터";
inline constexpr std::string_view PUBLIC_EVIDENCE_URL = "공정위 통신판매사업자 정보";
inline constexpr std::string_view REASON_PUBLIC_DOMAIN = "공공데이터 도메인 확인";

// Loads one register file (CSV or XLSX), replacing the rows of an earlier file of the same name.
// Returns the rows loaded; commits. An unreadable file stops the command (util::OrderlyStop)
// and leaves the stored rows as they were.
int import_file(SQLite::Database& con, const std::filesystem::path& path);

// What loading the registers reads of the settings.
struct PublicOptions {
  std::filesystem::path public_dir;  // PUBLIC_DATA_DIR
  Schedule schedule;
};

struct PublicImport {
  int rows = 0;                            // register rows loaded
  int found = 0, partial = 0, review = 0;  // companies that reached each status
};

// Loads every .csv/.xlsx directly in the public-data folder (path order), moving each loaded
// file to {public_dir}/처리완료/{run date}_{name}; when any was loaded, applies the register to
// every company neither FOUND nor EXCLUDED. Commits. A file that cannot be read stops the
// command before it is moved; files loaded before it stay loaded and moved.
PublicImport import_public(SQLite::Database& con, const PublicOptions& options, std::string_view run_date);

// Applies the register to one company (as stored now): the status it reached (FOUND, PARTIAL
// or REVIEW), or nothing when nothing changed. Does not commit.
std::optional<std::string> apply_public(SQLite::Database& con, const Schedule& schedule,
                                        const store::Company& company, std::string_view run_date);

// Applies the register to every company still waiting for its first detail check ("신규");
// commits. The statuses reached are counted as by import_public (rows stays 0).
PublicImport apply_public_to_new(SQLite::Database& con, const Schedule& schedule, std::string_view run_date);

}  // namespace telvane::pipeline
