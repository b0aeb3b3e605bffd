/*
 * Points db_ at either a connection opened here or the caller's; owned_ closes only the former.
 */
#include "store/locked_reader.h"

#include "store/db.h"

namespace telvane::store {

// owned_ is declared before db_, so it already holds the connection when db_ takes its pointer.
LockedReader::LockedReader(const std::filesystem::path& ledger_path)
    : owned_(std::make_unique<SQLite::Database>(connect(ledger_path, true))), db_(owned_.get()) {}

LockedReader::LockedReader(SQLite::Database& connection) : db_(&connection) {}

LockedReader::~LockedReader() = default;

}  // namespace telvane::store
