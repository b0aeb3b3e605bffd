#pragma once
// A fresh ledger in a temporary folder, with small helpers to put companies and findings in.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <SQLiteCpp/Database.h>

#include "kit/ledger_rows.h"
#include "kit/temp_dir.h"
#include "kit/workbook_files.h"
#include "store/db.h"

namespace telvane::testing_results {

using Fields = kit::Fields;

class LedgerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Inserts a company; `name` is required, everything else defaults sensibly.
  std::int64_t add_company(const std::string& name, Fields fields = {});
  // Inserts a finding of `company_id`; run_date defaults to kRunDate, source "정밀조회".
  std::int64_t add_finding(std::int64_t company_id, const std::string& verdict, Fields fields = {});
  void set(std::int64_t company_id, const std::string& column, const std::string& value);
  store::Company company(std::int64_t id);

  static constexpr const char* kRunDate = "2026-11-02";

  kit::TempDir tmp_;
  std::filesystem::path dir_;
  std::optional<SQLite::Database> db_;
  SQLite::Database& con() { return *db_; }
};

using kit::read_book;
using kit::read_part;

}  // namespace telvane::testing_results
