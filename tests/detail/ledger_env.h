#pragma once
// A fresh ledger in its own temporary folder, with helpers to put companies in and read
// findings and seen links back.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <SQLiteCpp/Database.h>

#include "store/config.h"
#include "store/db.h"

namespace telvane::detail_test {

using Fields = std::map<std::string, std::string>;

inline constexpr const char* kRunDate = "2026-11-02";

class LedgerEnv : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Inserts a company (defaults: UNFOUND, queued, first seen 2026-01-05); returns its id.
  std::int64_t add_company(const std::string& name, const Fields& fields = {});
  void set(std::int64_t id, const std::string& column, const std::string& value);
  store::Company company(std::int64_t id);
  void add_bad_number(std::int64_t id, const std::string& number);

  // Every findings row of a company, oldest first, as column -> text.
  std::vector<Fields> findings(std::int64_t id);
  // url -> first_seen of the company's seen links.
  std::map<std::string, std::string> seen(std::int64_t id);

  std::filesystem::path dir;
  store::Config cfg;
  std::optional<SQLite::Database> db;
  SQLite::Database& con() { return *db; }
};

}  // namespace telvane::detail_test
