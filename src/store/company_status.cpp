/*
 * Turns words back into a CompanyStatus by scanning COMPANY_STATUS_WORDS; matches are exact, so
 * case and spaces count.
 */
#include "store/company_status.h"

namespace telvane::store {

std::optional<CompanyStatus> status_of_label(std::string_view label) noexcept {
  for (const auto& w : COMPANY_STATUS_WORDS)
    if (w.label == label) return w.status;
  return std::nullopt;
}

// For example, "제외" gives EXCLUDED and empty text gives UNFOUND.
CompanyStatus status_of_stored(std::string_view label) noexcept {
  return status_of_label(label).value_or(CompanyStatus::UNFOUND);
}

std::optional<CompanyStatus> status_of_word(std::string_view word) noexcept {
  for (const auto& w : COMPANY_STATUS_WORDS)
    if (w.label == word || w.name == word) return w.status;
  return std::nullopt;
}

}  // namespace telvane::store
