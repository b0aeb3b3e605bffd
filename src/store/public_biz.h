#pragma once
// The public_biz table (rows of the mail-order business register) and the few company writes
// that applying a register match makes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "store/db.h"

namespace telvane::store::public_biz {

// One register row as stored (compared forms already made).
struct Row {
  std::string name, name_norm, ceo_norm, bizno, phone, domain, address, biz_status, reg_date;
};

// Writes the rows of one register file: replace() drops what an earlier file of the same name
// left, insert() adds one row. The caller holds the transaction.
class FileWriter {
 public:
  FileWriter(SQLite::Database& con, std::string source_file, std::string imported_at);
  void replace();
  void insert(const Row& row);

 private:
  SQLite::Database& con_;
  std::string source_file_;
  std::string imported_at_;
  SQLite::Statement insert_;
};

// The fields a match is scored on, of every row with this compared name, in id order.
struct Candidate {
  std::string ceo_norm, bizno, phone, domain, address, biz_status;
};
std::vector<Candidate> rows_named(SQLite::Database& con, std::string_view name_norm);

// Companies the register is applied to after a load: neither FOUND nor EXCLUDED, id order.
std::vector<Company> open_companies(SQLite::Database& con);
// Companies waiting in the detail queue with this reason, id order.
std::vector<Company> queued_for(SQLite::Database& con, std::string_view reason);

void set_review(SQLite::Database& con, std::int64_t company_id, std::string_view run_date);
void set_bizno(SQLite::Database& con, std::int64_t company_id, std::string_view bizno);
// needs_detail 0 and detail_reason emptied.
void leave_queue(SQLite::Database& con, std::int64_t company_id);
void join_queue(SQLite::Database& con, std::int64_t company_id, std::string_view reason);

}  // namespace telvane::store::public_biz
