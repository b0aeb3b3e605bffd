#pragma once
// Signals that a chosen number belongs to someone else: a fax line, a support centre's
// switchboard, a tax or shared office, another company in the ledger, a staff member's or
// developer's mobile. Each check answers "drop" or "review"; none changes the ledger.
#include <string>
#include <string_view>
#include <vector>

#include "analysis/evidence_text.h"
#include "records/judging.h"
#include "store/company.h"

namespace telvane::analysis {

struct CheckResult {
  std::string drop;                 // empty when nothing is dropped
  std::vector<std::string> review;  // possibly empty
};

// The chunks where the number stands as a number of its own (number_stands_in).
std::vector<const EvidenceChunk*> contact_sources(const std::vector<EvidenceChunk>& chunks,
                                                  std::string_view number);

bool is_fax(std::string_view number, std::string_view ev_text);
std::string support_label_before(const records::ReducedCompany& company, std::string_view number,
                                 const std::vector<const EvidenceChunk*>& sources,
                                 std::string_view own_domain);
std::string support_org_source(const std::vector<const EvidenceChunk*>& sources, std::string_view own_domain);
std::string office_or_other_company(const records::ReducedCompany& company, std::string_view number,
                                    const std::vector<const EvidenceChunk*>& sources);
std::string other_person(const records::ReducedCompany& company, std::string_view mobile,
                         const std::vector<const EvidenceChunk*>& sources);

// The other ledger companies holding a number (store::number_holders) that are a different
// business, as "{name}(대표 {ceo})" joined by ", " (at most 3); "" when none.
std::string shared_number(const store::Company& company, const std::vector<store::NumberHolder>& holders);

CheckResult check_number(const records::SharedTable& shared, const records::ReducedCompany& company,
                         std::string_view number, const EvidenceView& ev, std::string_view own_domain);

// The domain of the judge's homepage when the evidence confirms it is the company's: the
// public register gives the same homepage, or a page on it shows the company's business
// registration number. "" otherwise: a claim alone is no reason to trust a page.
std::string confirmed_own_domain(const records::ReducedCompany& company, const EvidenceView& ev,
                                 std::string_view homepage);

struct ScreenResult {
  std::string phone;
  std::string mobile;
  std::vector<std::string> review;
};

// The risk screen of one verdict: drops go to `notes` and empty their number; a risky number
// beside a clean one is removed too.
ScreenResult screen(const records::ReducedCompany& company, const EvidenceView& ev, std::string phone,
                    std::string mobile, std::string_view homepage, std::vector<std::string>& notes,
                    const records::SharedTable* shared = nullptr);

}  // namespace telvane::analysis
