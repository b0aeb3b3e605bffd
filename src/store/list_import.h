#pragma once
// The statements of one list import, prepared once and reused for every row of every list. Row
// values are bound in place (the caller keeps them alive during the call), so a row costs no
// copy of its texts on the way into the ledger.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "store/company.h"

namespace telvane::store {

// What an imported list row becomes when its company is new.
struct NewCompany {
  std::string_view name, name_norm, ceo, ceo_norm, business, address, bizno, corpno, first_seen, source_file;
  CompanyStatus status = CompanyStatus::UNFOUND;
  std::string_view next_check;
  int needs_detail = 0;
  std::string_view detail_reason, updated_at, corp_type, corp_reason;
};

class ListImport {
 public:
  explicit ListImport(SQLite::Database& con);
  ~ListImport();
  ListImport(const ListImport&) = delete;
  ListImport& operator=(const ListImport&) = delete;

  // Every company of this compared name, by id: the one lookup a row needs, since the company of
  // the same representative and the one under a masked representative are both among them.
  // Only the fields a list row may change are read (id, name, ceo, ceo_norm, business, address,
  // bizno, corpno, corp_type, corp_reason, status, needs_detail, next_check). The result is the
  // caller's to change and stays valid until the next call.
  std::vector<Company>& named(std::string_view name_norm);
  void insert(const NewCompany& company);
  // Writes back what a list row may change (representative, business, address, numbers of
  // registration, corporation type and reason, status, queue, next check), updated on `date`.
  void update(const Company& company, std::string_view date);
  // The company excluded as not a corporation.
  void exclude(std::int64_t id, std::string_view corp_type, std::string_view corp_reason,
               std::string_view date);

 private:
  struct Statements;
  std::unique_ptr<Statements> q_;
  std::vector<Company> named_;
};

}  // namespace telvane::store
