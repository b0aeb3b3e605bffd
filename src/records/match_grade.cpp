/*
 * Maps match grades to their Korean words and back by searching one small table in either
 * direction.
 */
#include "records/match_grade.h"

#include <array>
#include <utility>

namespace telvane::records {

namespace {

constexpr std::array<std::pair<MatchGrade, std::string_view>, 4> kWords = {{
    {MatchGrade::none, "없음"},
    {MatchGrade::low, "하"},
    {MatchGrade::medium, "중"},
    {MatchGrade::high, "상"},
}};

}  // namespace

std::string_view grade_word(MatchGrade grade) noexcept {
  for (const auto& [g, word] : kWords)
    if (g == grade) return word;
  // Reached only by a value outside the enum; the none entry must stay first for this.
  return kWords[0].second;
}

std::optional<MatchGrade> grade_of_word(std::string_view word) noexcept {
  for (const auto& [g, w] : kWords)
    if (w == word) return g;
  return std::nullopt;
}

}  // namespace telvane::records
