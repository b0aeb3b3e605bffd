#pragma once
// The Fair Trade Commission's register of mail-order businesses: reading its CSV/XLSX files row
// by row and matching a ledger company against the rows stored in public_biz.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <functional>

#include "records/public_match.h"
#include "store/db.h"
#include "store/public_biz.h"

namespace SQLite {
class Database;
}

namespace telvane::sources {

// Receives the register's rows in file order. on_header is called once, when the header row
// is found, before the first row.
struct RegisterSink {
  std::function<void()> on_header;
  std::function<void(store::public_biz::Row&&)> on_row;
};

// Reads one register file (CSV, or XLSX by its extension). A file that cannot be read, or
// holds no header with the name and representative columns, stops the command
// (util::OrderlyStop) with a message naming the file.
void read_register(const std::filesystem::path& path, const RegisterSink& sink);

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
