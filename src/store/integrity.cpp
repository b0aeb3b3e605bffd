/*
 * Runs SQLite's own check over a ledger file and passes its complaints on as text, one string per
 * result row.
 */
#include "store/integrity.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace telvane::store {

std::vector<std::string> integrity_problems(const std::filesystem::path& db_path) {
  SQLite::Database db(db_path.string(), SQLite::OPEN_READWRITE);
  SQLite::Statement q(db, "PRAGMA integrity_check");
  std::vector<std::string> problems;
  while (q.executeStep()) {
    const std::string line = q.getColumn(0).getString();
    // A sound file is answered with the single row "ok", which is no problem to report.
    if (line != "ok") problems.push_back(line);
  }
  return problems;
}

}  // namespace telvane::store
