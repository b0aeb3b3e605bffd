#pragma once
// The whole-ledger export read in one pass: each company with the newest finding behind each of
// its stored numbers that carries no source type of its own, so no row needs a lookup of its own.
#include <cstdint>
#include <functional>
#include <string_view>

#include <SQLiteCpp/Database.h>

namespace telvane::store {

// The newest finding of the company holding the stored number in the same column.
struct ExportNumberFinding {
  bool found = false;
  std::string_view src;  // the finding's phone_src or mobile_src
  std::string_view evidence_url, reason, source;
};

// One company as the export reads it. The texts are views into the query's current row (NULL
// reads as empty) and are valid only during the call that receives them.
struct ExportCompany {
  std::int64_t id = 0;
  std::string_view name, ceo, business, address, bizno, status;
  std::string_view phone, mobile, homepage, confidence, evidence_url, note;
  std::string_view first_seen, found_at, last_light, last_detail, next_check;
  std::int64_t light_count = 0, detail_count = 0;
  std::string_view phone_src, mobile_src, mobile_url;
  // Looked up only for a stored number whose own source column is empty.
  ExportNumberFinding phone_finding, mobile_finding;
};

// Every company not marked do-not-call, by status text, name and id, one at a time (an export
// of a large ledger never holds it all).
void for_each_export_row(SQLite::Database& con, const std::function<void(const ExportCompany&)>& take);

}  // namespace telvane::store
