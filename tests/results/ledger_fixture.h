#pragma once
// A fresh ledger in a temporary folder, with small helpers to put companies and findings in.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <SQLiteCpp/Database.h>

#include "store/db.h"

namespace telvane::testing_results {

using Fields = std::map<std::string, std::string>;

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

  std::filesystem::path dir_;
  std::optional<SQLite::Database> db_;
  SQLite::Database& con() { return *db_; }
};

// Sheets of an XLSX file as rows of cell texts (our own reader).
std::map<std::string, std::vector<std::vector<std::string>>> read_book(const std::filesystem::path& path);
// The raw XML of one part of an XLSX file.
std::string read_part(const std::filesystem::path& path, const std::string& part);

}  // namespace telvane::testing_results
