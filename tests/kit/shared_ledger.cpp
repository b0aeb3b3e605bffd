/*
 * Fills a temporary ledger with rows and reads them back for a test. The add functions and
 * company() work on the writer connection, while the reader is opened on the same path for the
 * workers. The dates written are fixed, not taken from the clock.
 */
#include "kit/shared_ledger.h"

#include "analysis/normalize.h"
#include "kit/ledger_rows.h"

namespace telvane::kit {

SharedLedger::SharedLedger() : path_(dir_.path() / "data" / "companies.db"), writer_(store::connect(path_)) {
  // Made in the body, so the writer has already opened the ledger at this path.
  reader_ = std::make_unique<store::LockedReader>(path_);
}

std::int64_t SharedLedger::add_company(const std::string& name, const std::string& ceo,
                                       const std::string& address, const std::string& business,
                                       const std::string& phone, const std::string& homepage) {
  // The kit:: prefix reaches the free function; the bare name would find this member instead.
  return kit::add_company(
      writer_, name,
      {{"ceo", ceo}, {"address", address}, {"business", business}, {"phone", phone}, {"homepage", homepage}},
      {{"first_seen", "2026-01-01"}, {"next_check", "2026-01-01"}});
}

void SharedLedger::add_public(const std::string& name, const std::string& ceo, const std::string& phone,
                              const std::string& domain, const std::string& address) {
  // `ceo` is stored in its normalised form only, `name` both as given and normalised.
  insert_row(writer_, "public_biz",
             {{"name", name},
              {"name_norm", analysis::norm_name(name)},
              {"ceo_norm", analysis::norm_person(ceo)},
              {"bizno", ""},
              {"phone", phone},
              {"email", ""},
              {"domain", domain},
              {"address", address},
              {"biz_status", "통신판매업 신고"},
              {"source_file", "test"}});
}

void SharedLedger::add_bad_number(std::int64_t company_id, const std::string& number) {
  kit::add_bad_number(writer_, company_id, number, "2026-01-01");
}

store::Company SharedLedger::company(std::int64_t id) { return company_row(writer_, id); }

}  // namespace telvane::kit
