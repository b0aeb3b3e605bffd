#pragma once
// The ledger's own consistency check, as SQLite reports it.
#include <filesystem>
#include <string>
#include <vector>

namespace telvane::store {

// The problems PRAGMA integrity_check finds in the ledger file; empty when it is sound.
// Throws SQLite::Exception when the file cannot be opened as a database at all.
std::vector<std::string> integrity_problems(const std::filesystem::path& db_path);

}  // namespace telvane::store
