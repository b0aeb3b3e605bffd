#pragma once
// A company's status. The ledger stores it as a Korean word (companies.status, and the
// verdict of a findings row); the judging records carry the same word, and answers that name
// the status in English are read as well.
#include <array>
#include <optional>
#include <string_view>

namespace telvane::store {

enum class CompanyStatus { UNFOUND, PARTIAL, FOUND, REVIEW, EXCLUDED, CORP_CHECK };

struct CompanyStatusWords {
  CompanyStatus status;
  std::string_view label;  // as the ledger stores it
  std::string_view name;   // the English name
};

inline constexpr std::array<CompanyStatusWords, 6> COMPANY_STATUS_WORDS = {{
    {CompanyStatus::UNFOUND, "미확보", "UNFOUND"},
    {CompanyStatus::PARTIAL, "일부확보", "PARTIAL"},
    {CompanyStatus::FOUND, "확보완료", "FOUND"},
    {CompanyStatus::REVIEW, "사람확인필요", "REVIEW"},
    {CompanyStatus::EXCLUDED, "제외", "EXCLUDED"},
    {CompanyStatus::CORP_CHECK, "법인확인필요", "CORP_CHECK"},
}};

// The ledger word: "미확보", "일부확보", "확보완료", "사람확인필요", "제외", "법인확인필요".
constexpr std::string_view status_label(CompanyStatus status) noexcept {
  for (const auto& w : COMPANY_STATUS_WORDS)
    if (w.status == status) return w.label;
  return COMPANY_STATUS_WORDS[0].label;
}

// "UNFOUND", "PARTIAL", "FOUND", "REVIEW", "EXCLUDED", "CORP_CHECK".
constexpr std::string_view status_name(CompanyStatus status) noexcept {
  for (const auto& w : COMPANY_STATUS_WORDS)
    if (w.status == status) return w.name;
  return COMPANY_STATUS_WORDS[0].name;
}

// The status of a ledger word; nullopt for any other text.
std::optional<CompanyStatus> status_of_label(std::string_view label) noexcept;

// The status of a companies row's word. A word the ledger should not hold (written by hand)
// reads as UNFOUND, the column's default, which every rule already took it for.
CompanyStatus status_of_stored(std::string_view label) noexcept;

// The status of a ledger word or of its English name (as a judging answer may give it);
// nullopt for any other text.
std::optional<CompanyStatus> status_of_word(std::string_view word) noexcept;

}  // namespace telvane::store
