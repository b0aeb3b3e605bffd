/*
 * Gives each test a new ledger on disk and removes it afterwards. SetUp must run first, because
 * the other helpers work through the connection it opens. Some helpers write rows straight into
 * the tables with SQL, and others read them back as plain text or as a Company, so tests can
 * prepare and check a ledger without the code under test.
 */
#include "ledger_env.h"

#include <unistd.h>

#include <SQLiteCpp/Statement.h>

#include "analysis/normalize.h"

namespace telvane::detail_test {

void LedgerEnv::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  // Names of parameterised tests contain "/", which would otherwise create nested folders.
  for (char& ch : name)
    if (ch == '/') ch = '_';
  // The process id and the test name together keep tests running at the same time out of each
  // other's folder.
  dir = std::filesystem::temp_directory_path() / ("telvane_detail_" + std::to_string(::getpid()) + "_" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  cfg = store::Config{};
  cfg.data_dir = dir;
  cfg.log_dir = dir / "logs";
  cfg.db_path = dir / "companies.db";
  db.emplace(store::connect(cfg.db_path));
}

void LedgerEnv::TearDown() {
  // The connection is closed before its database file is deleted.
  db.reset();
  std::filesystem::remove_all(dir);
}

std::int64_t LedgerEnv::add_company(const std::string& name, const Fields& fields) {
  Fields row{{"name", name},
             {"name_norm", analysis::norm_name(name)},
             {"first_seen", "2026-01-05"},
             {"status", "미확보"},
             {"next_check", "2026-11-02"},
             {"needs_detail", "1"}};
  // Given fields replace the defaults, or add columns to them.
  for (const auto& [k, v] : fields) row[k] = v;
  // The normalised name is derived only when the test gives ceo without ceo_norm, so a test can
  // still set a mismatching pair.
  if (fields.count("ceo") && !fields.count("ceo_norm")) row["ceo_norm"] = analysis::norm_person(row["ceo"]);
  std::string cols, marks;
  for (const auto& [k, v] : row) {
    cols += (cols.empty() ? "" : ", ") + k;
    marks += marks.empty() ? "?" : ", ?";
  }
  SQLite::Statement q(con(), "INSERT INTO companies (" + cols + ") VALUES (" + marks + ")");
  // Columns, marks and values all come from walking the same sorted map, so they line up. SQLite
  // parameters count from 1.
  int i = 1;
  for (const auto& [k, v] : row) q.bind(i++, v);
  q.exec();
  return con().getLastInsertRowid();
}

// The column name becomes part of the SQL text, since only values can be bound. An unknown id
// changes nothing and raises no error.
void LedgerEnv::set(std::int64_t id, const std::string& column, const std::string& value) {
  SQLite::Statement q(con(), "UPDATE companies SET " + column + " = ? WHERE id = ?");
  q.bind(1, value);
  q.bind(2, id);
  q.exec();
}

store::Company LedgerEnv::company(std::int64_t id) {
  SQLite::Statement q(con(), "SELECT * FROM companies WHERE id = ?");
  q.bind(1, id);
  EXPECT_TRUE(q.executeStep()) << "no company " << id;
  return store::company_from_row(q);
}

void LedgerEnv::add_bad_number(std::int64_t id, const std::string& number) {
  SQLite::Statement q(con(), "INSERT INTO bad_numbers (company_id, number, reason, added) VALUES (?, ?, '없는 번호', ?)");
  q.bind(1, id);
  q.bind(2, number);
  q.bind(3, kRunDate);
  q.exec();
}

std::vector<Fields> LedgerEnv::findings(std::int64_t id) {
  std::vector<Fields> out;
  SQLite::Statement q(con(), "SELECT * FROM findings WHERE company_id = ? ORDER BY id");
  q.bind(1, id);
  while (q.executeStep()) {
    Fields f;
    // NULL is turned into empty text, so a test cannot tell the two apart.
    for (int c = 0; c < q.getColumnCount(); ++c)
      f[q.getColumnName(c)] = q.getColumn(c).isNull() ? "" : q.getColumn(c).getString();
    out.push_back(std::move(f));
  }
  return out;
}

std::map<std::string, std::string> LedgerEnv::seen(std::int64_t id) {
  std::map<std::string, std::string> out;
  SQLite::Statement q(con(), "SELECT url, first_seen FROM seen_urls WHERE company_id = ?");
  q.bind(1, id);
  while (q.executeStep()) out[q.getColumn(0).getString()] = q.getColumn(1).getString();
  return out;
}

}  // namespace telvane::detail_test
