#include "kit/ledger_home.h"

#include <SQLiteCpp/Statement.h>

#include "analysis/normalize.h"

namespace telvane::kit {

LedgerHome::LedgerHome() {
  cfg.data_dir = home / "data";
  cfg.log_dir = home / "logs";
  cfg.db_path = cfg.data_dir / "companies.db";
  cfg.input_dir = home / "lists";
  cfg.output_dir = home / "results";
  cfg.public_dir = home / "public";
  store::ensure_dirs(cfg);
  db.emplace(store::connect(cfg.db_path));
}

std::int64_t LedgerHome::add_company(const std::string& name, Fields fields) {
  Fields row{{"name", name},
             {"name_norm", analysis::norm_name(name)},
             {"first_seen", "2026-01-05"},
             {"status", std::string(store::UNFOUND)},
             {"next_check", kLedgerDate},
             {"needs_detail", "1"},
             {"detail_reason", "신규"}};
  if (fields.count("ceo")) row["ceo_norm"] = analysis::norm_person(fields["ceo"]);
  for (auto& [k, v] : fields) row[k] = v;
  return kit::insert_row(con(), "companies", row);
}

std::vector<Fields> LedgerHome::findings(std::int64_t id) {
  SQLite::Statement q(con(), "SELECT * FROM findings WHERE company_id = ? ORDER BY id");
  q.bind(1, id);
  std::vector<Fields> out;
  while (q.executeStep()) {
    Fields f;
    for (int i = 0; i < q.getColumnCount(); ++i) f[q.getColumnName(i)] = q.getColumn(i).getString();
    out.push_back(std::move(f));
  }
  return out;
}

std::string LedgerHome::scalar(const std::string& sql) {
  SQLite::Statement q(con(), sql);
  if (!q.executeStep()) return "<none>";
  return q.getColumn(0).getString();
}

}  // namespace telvane::kit
