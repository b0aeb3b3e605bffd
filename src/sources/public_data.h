#pragma once
// The Fair Trade Commission's register of mail-order businesses: loading its CSV/XLSX files into
// the ledger's public_biz table and matching a ledger company against it.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/public_match.h"
#include "store/db.h"

namespace SQLite {
class Database;
}

namespace telvane::sources {

inline constexpr std::size_t kPublicInsertBatch = 5000;

// Loads one register file (CSV or XLSX), replacing the rows of an earlier file of the same name.
// Returns the rows loaded; commits. An unreadable file stops the command (util::OrderlyStop).
int import_file(SQLite::Database& con, const std::filesystem::path& path);

// The best register entry for the company, or nothing when no entry is convincing.
std::optional<records::PublicMatch> match_company(SQLite::Database& con, const store::Company& company);

namespace detail {

// Column positions of the fields found in a header row (-1 when absent).
struct PublicColumns {
  int name = -1, ceo = -1, bizno = -1, phone = -1, email = -1, domain = -1, biz_status = -1, reg_date = -1,
      address = -1;
  bool is_header() const { return name >= 0 && ceo >= 0; }
};
PublicColumns find_public_columns(const std::vector<std::string>& headers);

// The register's domain cell as a homepage URL.
std::string homepage_of(const std::string& domain);

}  // namespace detail

}  // namespace telvane::sources
