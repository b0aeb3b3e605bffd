#pragma once
// A fresh ledger and per-user folders in a temporary folder for the side stages of the run:
// companies put in by column, findings and single values read back.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "kit/ledger_rows.h"
#include "kit/temp_dir.h"
#include "store/config.h"
#include "store/db.h"

namespace telvane::kit {

inline constexpr const char* kLedgerDate = kRunDate;

class LedgerHome : public ::testing::Test {
 protected:
  LedgerHome();

  // A company (defaults: UNFOUND, queued as "신규", first seen 2026-01-05; compared forms made).
  std::int64_t add_company(const std::string& name, Fields fields = {});
  store::Company company(std::int64_t id) { return kit::company_row(con(), id); }
  // Every findings row of a company, oldest first.
  std::vector<Fields> findings(std::int64_t id);
  // The single value of a query, or "<none>" when it gives no row.
  std::string scalar(const std::string& sql);

  kit::TempDir home;
  store::Config cfg;
  std::optional<SQLite::Database> db;
  SQLite::Database& con() { return *db; }
};

}  // namespace telvane::kit
