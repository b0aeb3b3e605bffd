#pragma once
// A fresh ledger in its own temporary folder for each test, with helpers to put companies and
// findings in and read them back.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "kit/ledger_rows.h"
#include "kit/temp_dir.h"
#include "store/config.h"
#include "store/db.h"

namespace telvane::kit {

class LedgerTest : public ::testing::Test {
 protected:
  explicit LedgerTest(Fields company_defaults = listed_company());
  // The ledger is dir_/data/companies.db; cfg points its folders into dir_.
  void SetUp() override;
  // The ledger closes before the folder goes.
  void TearDown() override;

  // Inserts a company; `name` is required, the fixture's defaults fill the rest.
  std::int64_t add_company(const std::string& name, Fields fields = {});
  // Inserts a finding of `company_id`; run_date defaults to kRunDate, source "정밀조회".
  std::int64_t add_finding(std::int64_t company_id, const std::string& verdict, Fields fields = {});
  void set(std::int64_t company_id, const std::string& column, const std::string& value);
  store::Company company(std::int64_t id);
  void add_bad_number(std::int64_t company_id, const std::string& number);
  std::vector<Fields> findings(std::int64_t company_id);
  std::map<std::string, std::string> seen(std::int64_t company_id);

  static constexpr const char* kRunDate = kit::kRunDate;

  TempDir tmp_;
  std::filesystem::path dir_;
  store::Config cfg;
  std::optional<SQLite::Database> db_;
  SQLite::Database& con() { return *db_; }

 private:
  Fields company_defaults_;
};

// New companies wait for the detail check.
class QueuedLedgerTest : public LedgerTest {
 protected:
  QueuedLedgerTest() : LedgerTest(queued_company()) {}
};

}  // namespace telvane::kit
