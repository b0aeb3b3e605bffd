/*
 * Stores register rows in public_biz and reads and writes the companies they are matched against.
 * One FileWriter serves one source file: replace() deletes the rows carrying that file name, then
 * insert() runs once per row on a single prepared statement, so replace() has to come first or it
 * would delete the new rows too. Lookups go by the compared name, and the small updates below
 * touch just the status, number or queue columns of one company.
 */
#include "store/public_biz.h"

#include <initializer_list>
#include <utility>

namespace telvane::store::public_biz {
namespace {

std::string str(std::string_view s) { return std::string(s); }

std::vector<Company> companies(SQLite::Statement& q) {
  std::vector<Company> out;
  while (q.executeStep()) out.push_back(company_from_row(q));
  return out;
}

}  // namespace

FileWriter::FileWriter(SQLite::Database& con, std::string source_file, std::string imported_at)
    : con_(con),
      source_file_(std::move(source_file)),
      imported_at_(std::move(imported_at)),
      insert_(
          con,
          "INSERT INTO public_biz (name, name_norm, ceo_norm, bizno, phone, email, domain, address, "
          "biz_status, reg_date, source_file, imported_at) VALUES (?, ?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?)") {}

// Deletes by exact source_file, so rows loaded from a file of another name stay. The first load of
// a file deletes nothing, which is no error.
void FileWriter::replace() {
  SQLite::Statement del(con_, "DELETE FROM public_biz WHERE source_file = ?");
  del.bind(1, source_file_);
  del.exec();
}

void FileWriter::insert(const Row& r) {
  int i = 1;
  // The order here must match the column list of insert_. Its twelve columns have eleven
  // placeholders because email is written as a literal empty string: domain is therefore the sixth
  // value bound, not the seventh.
  for (const std::string* v : std::initializer_list<const std::string*>{
           &r.name, &r.name_norm, &r.ceo_norm, &r.bizno, &r.phone, &r.domain, &r.address, &r.biz_status,
           &r.reg_date, &source_file_, &imported_at_})
    insert_.bind(i++, *v);
  insert_.exec();
  // A statement that has run must be reset before it can take new values, so the next insert()
  // depends on this.
  insert_.reset();
}

std::vector<Candidate> rows_named(SQLite::Database& con, std::string_view name_norm) {
  SQLite::Statement q(con,
                      "SELECT ceo_norm, bizno, phone, domain, address, biz_status FROM public_biz "
                      "WHERE name_norm = ? ORDER BY id");
  q.bind(1, str(name_norm));
  std::vector<Candidate> out;
  while (q.executeStep())
    out.push_back(Candidate{q.getColumn(0).getString(), q.getColumn(1).getString(),
                            q.getColumn(2).getString(), q.getColumn(3).getString(),
                            q.getColumn(4).getString(), q.getColumn(5).getString()});
  return out;
}

// A company whose status is NULL is left out as well, since NOT IN yields NULL for it.
std::vector<Company> open_companies(SQLite::Database& con) {
  SQLite::Statement q(con, "SELECT * FROM companies WHERE status NOT IN (?, ?) ORDER BY id");
  q.bind(1, str(FOUND));
  q.bind(2, str(EXCLUDED));
  return companies(q);
}

std::vector<Company> queued_for(SQLite::Database& con, std::string_view reason) {
  SQLite::Statement q(con,
                      "SELECT * FROM companies WHERE needs_detail = 1 AND detail_reason = ? ORDER BY id");
  q.bind(1, str(reason));
  return companies(q);
}

// Changes the status and its date; the detail queue columns keep their values.
void set_review(SQLite::Database& con, std::int64_t company_id, std::string_view run_date) {
  SQLite::Statement q(con, "UPDATE companies SET status = ?, updated_at = ? WHERE id = ?");
  q.bind(1, str(REVIEW));
  q.bind(2, str(run_date));
  q.bind(3, company_id);
  q.exec();
}

void set_bizno(SQLite::Database& con, std::int64_t company_id, std::string_view bizno) {
  SQLite::Statement q(con, "UPDATE companies SET bizno = ? WHERE id = ?");
  q.bind(1, str(bizno));
  q.bind(2, company_id);
  q.exec();
}

void leave_queue(SQLite::Database& con, std::int64_t company_id) {
  SQLite::Statement q(con, "UPDATE companies SET needs_detail = 0, detail_reason = '' WHERE id = ?");
  q.bind(1, company_id);
  q.exec();
}

void join_queue(SQLite::Database& con, std::int64_t company_id, std::string_view reason) {
  SQLite::Statement q(con, "UPDATE companies SET needs_detail = 1, detail_reason = ? WHERE id = ?");
  q.bind(1, str(reason));
  q.bind(2, company_id);
  q.exec();
}

}  // namespace telvane::store::public_biz
