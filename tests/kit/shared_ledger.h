/*
 * Gives a test one ledger seen through two connections: rows added by the add functions or through
 * writer() use one, and reader() hands out the other on the same file.
 */
#pragma once
// A ledger file in a temporary folder with a writer connection (the test's) and the shared reader
// (the workers').
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>

#include "kit/temp_dir.h"
#include "store/db.h"
#include "store/locked_reader.h"

namespace telvane::kit {

class SharedLedger {
 public:
  SharedLedger();
  std::int64_t add_company(const std::string& name, const std::string& ceo, const std::string& address,
                           const std::string& business = "", const std::string& phone = "",
                           const std::string& homepage = "");
  void add_public(const std::string& name, const std::string& ceo, const std::string& phone,
                  const std::string& domain, const std::string& address);
  void add_bad_number(std::int64_t company_id, const std::string& number);
  store::Company company(std::int64_t id);

  SQLite::Database& writer() { return writer_; }
  store::LockedReader& reader() { return *reader_; }

 private:
  // Declared first, so it is destroyed last: reader and writer close before the folder with the
  // ledger is removed. path_ and writer_ are built from it in this order too.
  TempDir dir_;
  std::filesystem::path path_;
  SQLite::Database writer_;
  std::unique_ptr<store::LockedReader> reader_;
};

}  // namespace telvane::kit
