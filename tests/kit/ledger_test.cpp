/*
 * Opens a new ledger file in SetUp() and closes it in TearDown(); con() may be used only between
 * the two. The helpers pass that connection to the free functions of the kit, adding the defaults
 * of the fixture. A derived fixture changes what new companies look like by passing other defaults
 * to the constructor.
 */
#include "kit/ledger_test.h"

namespace telvane::kit {

LedgerTest::LedgerTest(Fields company_defaults) : company_defaults_(std::move(company_defaults)) {}

void LedgerTest::SetUp() {
  dir_ = tmp_.path();
  cfg = store::Config{};
  cfg.data_dir = dir_ / "data";
  cfg.log_dir = dir_ / "logs";
  cfg.db_path = cfg.data_dir / "companies.db";
  db_.emplace(store::connect(cfg.db_path));
}

void LedgerTest::TearDown() { db_.reset(); }

std::int64_t LedgerTest::add_company(const std::string& name, Fields fields) {
  return kit::add_company(con(), name, std::move(fields), company_defaults_);
}

std::int64_t LedgerTest::add_finding(std::int64_t company_id, const std::string& verdict, Fields fields) {
  // Goes in as text like the other fields; insert_row() binds it as an integer again. The two
  // arguments overwrite entries of the same name in `fields`.
  fields["company_id"] = std::to_string(company_id);
  fields["verdict"] = verdict;
  fields.try_emplace("run_date", kRunDate);
  fields.try_emplace("source", "정밀조회");
  return insert_row(con(), "findings", fields);
}

void LedgerTest::set(std::int64_t company_id, const std::string& column, const std::string& value) {
  set_company_column(con(), company_id, column, value);
}

store::Company LedgerTest::company(std::int64_t id) { return company_row(con(), id); }

void LedgerTest::add_bad_number(std::int64_t company_id, const std::string& number) {
  kit::add_bad_number(con(), company_id, number, kRunDate);
}

std::vector<Fields> LedgerTest::findings(std::int64_t company_id) { return findings_of(con(), company_id); }

std::map<std::string, std::string> LedgerTest::seen(std::int64_t company_id) {
  return seen_urls_of(con(), company_id);
}

}  // namespace telvane::kit
