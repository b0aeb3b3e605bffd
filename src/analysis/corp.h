#pragma once
// Is a listed business a corporation? Only corporations are looked up: a sole proprietor's
// trade name and number can be personal data.
#include <string>
#include <string_view>
#include <utility>

namespace telvane::analysis {

inline constexpr std::string_view kKindCorporation = "법인";
inline constexpr std::string_view kKindIndividual = "개인";
inline constexpr std::string_view kKindUnknown = "확인필요";

// The fields of one company-list row that decide its kind.
struct CorpFields {
  std::string_view bizno{};      // business registration number as written
  std::string_view corpno{};     // corporate registration number as written
  std::string_view corp_kind{};  // value of a corporate-type column
  std::string_view name{};       // trade name
  std::string_view corp_list{};  // non-empty note when the whole list is a corporation list
};

// "법인" or "개인" from the middle group of a 10-digit registration number, else "".
std::string_view bizno_kind(std::string_view bizno) noexcept;
bool name_has_marker(std::string_view name);
// (kind label, reason text)
std::pair<std::string, std::string> classify(const CorpFields& row);

}  // namespace telvane::analysis
