#include "ledger_fixture.h"

#include <zip.h>

#include <atomic>
#include <random>
#include <stdexcept>
#include <vector>

#include <SQLiteCpp/Statement.h>

#include "sheets/xlsx_reader.h"

namespace telvane::testing_results {

namespace {

std::filesystem::path unique_dir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  const auto name = "telvane-results-" + std::to_string(rd()) + "-" + std::to_string(counter++);
  return std::filesystem::temp_directory_path() / name;
}

std::int64_t insert(SQLite::Database& db, const std::string& table, const Fields& fields) {
  std::string cols, marks;
  for (const auto& [k, v] : fields) {
    if (!cols.empty()) cols += ", ", marks += ", ";
    cols += k;
    marks += "?";
  }
  SQLite::Statement q(db, "INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")");
  int i = 1;
  for (const auto& [k, v] : fields) {
    // Counters and flags are integer columns.
    if (k == "needs_detail" || k == "light_count" || k == "detail_count" || k == "dnc" ||
        k == "company_id" || k == "id")
      q.bind(i++, static_cast<std::int64_t>(std::stoll(v)));
    else
      q.bind(i++, v);
  }
  q.exec();
  return db.getLastInsertRowid();
}

}  // namespace

void LedgerTest::SetUp() {
  dir_ = unique_dir();
  std::filesystem::create_directories(dir_);
  db_.emplace(store::connect(dir_ / "data" / "companies.db"));
}

void LedgerTest::TearDown() {
  db_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::int64_t LedgerTest::add_company(const std::string& name, Fields fields) {
  fields["name"] = name;
  fields.try_emplace("name_norm", name);
  fields.try_emplace("ceo", "");
  fields.try_emplace("ceo_norm", fields["ceo"]);
  fields.try_emplace("first_seen", "2026-10-01");
  fields.try_emplace("next_check", "2026-12-01");
  fields.try_emplace("status", std::string(store::UNFOUND));
  fields.try_emplace("updated_at", kRunDate);
  return insert(con(), "companies", fields);
}

std::int64_t LedgerTest::add_finding(std::int64_t company_id, const std::string& verdict, Fields fields) {
  fields["company_id"] = std::to_string(company_id);
  fields["verdict"] = verdict;
  fields.try_emplace("run_date", kRunDate);
  fields.try_emplace("source", "정밀조회");
  return insert(con(), "findings", fields);
}

void LedgerTest::set(std::int64_t company_id, const std::string& column, const std::string& value) {
  SQLite::Statement q(con(), "UPDATE companies SET " + column + " = ? WHERE id = ?");
  q.bind(1, value);
  q.bind(2, company_id);
  q.exec();
}

store::Company LedgerTest::company(std::int64_t id) {
  SQLite::Statement q(con(), "SELECT * FROM companies WHERE id = ?");
  q.bind(1, id);
  if (!q.executeStep()) throw std::runtime_error("no company");
  return store::company_from_row(q);
}

std::map<std::string, std::vector<std::vector<std::string>>> read_book(const std::filesystem::path& path) {
  sheets::XlsxReader reader(path);
  std::map<std::string, std::vector<std::vector<std::string>>> out;
  for (std::size_t i = 0; i < reader.sheets().size(); ++i) {
    auto& rows = out[reader.sheets()[i].name];
    reader.read_sheet(i, [&](std::uint32_t number, const sheets::Row& cells) {
      while (rows.size() + 1 < number) rows.emplace_back();
      std::vector<std::string> texts;
      for (const auto& c : cells) texts.push_back(c.as_text());
      rows.push_back(std::move(texts));
      return true;
    });
  }
  return out;
}

std::string read_part(const std::filesystem::path& path, const std::string& part) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!z) throw std::runtime_error("cannot open zip");
  zip_stat_t st;
  std::string data;
  if (zip_stat(z, part.c_str(), 0, &st) == 0) {
    zip_file_t* f = zip_fopen(z, part.c_str(), 0);
    data.resize(st.size);
    if (f) {
      zip_fread(f, data.data(), st.size);
      zip_fclose(f);
    }
  }
  zip_close(z);
  return data;
}

}  // namespace telvane::testing_results
