/*
 * Points every folder of the config into one temporary folder, then opens the ledger there; the
 * helpers work on that connection.
 */
#include "kit/ledger_home.h"

#include <SQLiteCpp/Statement.h>

namespace telvane::kit {

LedgerHome::LedgerHome() {
  cfg.data_dir = home / "data";
  cfg.log_dir = home / "logs";
  cfg.db_path = cfg.data_dir / "companies.db";
  cfg.input_dir = home / "lists";
  cfg.output_dir = home / "results";
  cfg.public_dir = home / "public";
  cfg.fetch_allow_private = true;  // the fake sites are on loopback
  store::ensure_dirs(cfg);
  db.emplace(store::connect(cfg.db_path));
}

std::int64_t LedgerHome::add_company(const std::string& name, Fields fields) {
  Fields defaults = queued_company();
  defaults["detail_reason"] = "신규";
  // The kit:: prefix is needed because this method hides the free function of the same name.
  return kit::add_company(con(), name, std::move(fields), defaults);
}

std::vector<Fields> LedgerHome::findings(std::int64_t id) { return findings_of(con(), id); }

std::string LedgerHome::scalar(const std::string& sql) {
  SQLite::Statement q(con(), sql);
  if (!q.executeStep()) return "<none>";
  return q.getColumn(0).getString();
}

}  // namespace telvane::kit
