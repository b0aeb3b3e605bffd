#pragma once
// The program's own checks that evidence belongs to the target company, independent of the
// AI judge: confidence capping, government-office numbers, business numbers and closure
// notices in search results, and the full name of a masked representative.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/evidence_text.h"
#include "records/evidence.h"
#include "records/judging.h"

namespace telvane::analysis {

// Identity items.
inline constexpr std::string_view kItemName = "상호";
inline constexpr std::string_view kItemCeo = "대표자";
inline constexpr std::string_view kItemAddress = "주소";
inline constexpr std::string_view kItemBizno = "사업자등록번호";

// The AI's grade capped by what the program can see in the sources of the contact number (or
// of the homepage); explanations are appended to `notes`.
records::MatchGrade verify_identity(const records::ReducedCompany& company, const records::AiResult& res,
                                    const EvidenceView& ev, std::string_view contact,
                                    std::string_view homepage, std::vector<std::string>& notes);

// True when a government-office word stands within 30 characters before or 10 after the number.
bool is_office_number(std::string_view phone, std::string_view ev_text);

struct IdentityScan {
  std::string bizno;  // ten digits or empty
  std::optional<records::ClosedNotice> closed;
};
IdentityScan scan_identity(const records::ReducedCompany& company, const EvidenceView& ev);

// (name, where) of a masked or blank representative's full name, or two empty texts.
std::pair<std::string, std::string> find_full_ceo(const records::ReducedCompany& company,
                                                  const EvidenceView& ev);

namespace detail {
std::set<std::string> identity_items(const records::ReducedCompany& company, std::string_view text);
bool masked_ceo_in(std::string_view ceo_norm, std::string_view text);
bool name_ceo_near(const records::ReducedCompany& company, std::string_view text, std::size_t window = 40);
// The closure notice with 15 characters on each side, trimmed; "" when none.
std::string closed_phrase(std::string_view text);
bool is_individual_bizno(std::string_view no);
// `norm_text` is norm_name of the text.
bool name_exact(std::string_view name_norm, std::string_view norm_text);
}  // namespace detail

}  // namespace telvane::analysis
