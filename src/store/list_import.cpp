#include "store/list_import.h"

#include <sqlite3.h>

#include <algorithm>

#include <SQLiteCpp/Exception.h>

namespace telvane::store {

namespace {

// A prepared statement on the raw handle: SQLiteCpp copies every bound text, which is most of the
// cost of a short insert.
class Raw {
 public:
  Raw(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
      throw SQLite::Exception(db);
  }
  ~Raw() { sqlite3_finalize(stmt_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  // Binds the texts in order from parameter 1; they must outlive the step.
  Raw& text(int i, std::string_view s) {
    // An empty view may have no data at all, which SQLite would take for NULL.
    check(sqlite3_bind_text(stmt_, i, s.empty() ? "" : s.data(), static_cast<int>(s.size()), SQLITE_STATIC));
    return *this;
  }
  Raw& integer(int i, std::int64_t v) {
    check(sqlite3_bind_int64(stmt_, i, v));
    return *this;
  }
  // One step: true while it gives a row.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) {
      const SQLite::Exception e(db_, rc);
      sqlite3_reset(stmt_);
      throw e;
    }
    return false;
  }
  // Ends the statement. The bound texts stay bound but are never read again: every use binds
  // every parameter anew before it steps.
  void reset() { sqlite3_reset(stmt_); }
  std::string column_text(int i) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
  }
  std::int64_t column_int(int i) const { return sqlite3_column_int64(stmt_, i); }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) throw SQLite::Exception(db_, rc);
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement however the scope is left, so none is left half-run (an open read would
// keep a commit from finishing).
struct ResetOnExit {
  Raw& q;
  ~ResetOnExit() { q.reset(); }
};

}  // namespace

struct ListImport::Statements {
  explicit Statements(sqlite3* db)
      : named(db,
              "SELECT id, name, ceo, ceo_norm, business, address, bizno, corpno, corp_type, corp_reason, "
              "status, "
              "needs_detail, next_check FROM companies WHERE name_norm = ?"),
        insert(db,
               "INSERT INTO companies (name, name_norm, ceo, ceo_norm, business, address, bizno, corpno, "
               "first_seen, source_file, status, next_check, needs_detail, detail_reason, updated_at, "
               "corp_type, "
               "corp_reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        update(
            db,
            "UPDATE companies SET ceo = ?, ceo_norm = ?, business = ?, address = ?, bizno = ?, corpno = ?, "
            "corp_type = ?, corp_reason = ?, status = ?, needs_detail = ?, next_check = ?, updated_at = ? "
            "WHERE id = ?"),
        exclude(db,
                "UPDATE companies SET status = ?, corp_type = ?, corp_reason = ?, phone = '', mobile = '', "
                "next_check = ?, needs_detail = 0, updated_at = ? WHERE id = ?") {}
  Raw named, insert, update, exclude;
};

ListImport::ListImport(SQLite::Database& con) : q_(std::make_unique<Statements>(con.getHandle())) {}

ListImport::~ListImport() = default;

std::vector<Company>& ListImport::named(std::string_view name_norm) {
  Raw& q = q_->named;
  ResetOnExit done{q};
  named_.clear();
  q.text(1, name_norm);
  while (q.step()) {
    Company& c = named_.emplace_back();
    c.id = q.column_int(0);
    c.name = q.column_text(1);
    c.name_norm = std::string(name_norm);
    c.ceo = q.column_text(2);
    c.ceo_norm = q.column_text(3);
    c.business = q.column_text(4);
    c.address = q.column_text(5);
    c.bizno = q.column_text(6);
    c.corpno = q.column_text(7);
    c.corp_type = q.column_text(8);
    c.corp_reason = q.column_text(9);
    c.status = status_of_stored(q.column_text(10));
    c.needs_detail = static_cast<int>(q.column_int(11));
    c.next_check = q.column_text(12);
  }
  // By id without a sorter in the statement: there is rarely more than one.
  if (named_.size() > 1)
    std::sort(named_.begin(), named_.end(), [](const Company& a, const Company& b) { return a.id < b.id; });
  return named_;
}

void ListImport::insert(const NewCompany& c) {
  Raw& q = q_->insert;
  ResetOnExit done{q};
  int i = 1;
  for (std::string_view v : {c.name, c.name_norm, c.ceo, c.ceo_norm, c.business, c.address, c.bizno, c.corpno,
                             c.first_seen, c.source_file, status_label(c.status), c.next_check})
    q.text(i++, v);
  q.integer(i++, c.needs_detail);
  for (std::string_view v : {c.detail_reason, c.updated_at, c.corp_type, c.corp_reason}) q.text(i++, v);
  q.step();
}

void ListImport::update(const Company& c, std::string_view date) {
  Raw& q = q_->update;
  ResetOnExit done{q};
  int i = 1;
  for (std::string_view v :
       std::initializer_list<std::string_view>{c.ceo, c.ceo_norm, c.business, c.address, c.bizno, c.corpno,
                                               c.corp_type, c.corp_reason, status_label(c.status)})
    q.text(i++, v);
  q.integer(i++, c.needs_detail);
  q.text(i++, c.next_check);
  q.text(i++, date);
  q.integer(i++, c.id);
  q.step();
}

void ListImport::exclude(std::int64_t id, std::string_view corp_type, std::string_view corp_reason,
                         std::string_view date) {
  Raw& q = q_->exclude;
  ResetOnExit done{q};
  int i = 1;
  for (std::string_view v : {EXCLUDED, corp_type, corp_reason, NEVER_DATE, date}) q.text(i++, v);
  q.integer(i, id);
  q.step();
}

}  // namespace telvane::store
