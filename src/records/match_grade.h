#pragma once
// The match grade: how sure the judging is that the evidence belongs to the company. The AI
// judge, the judging records and the ledger (findings.confidence, companies.confidence) all
// carry it as the same Korean word.
#include <optional>
#include <string_view>

namespace telvane::records {

// In rising order, so that grades compare as the confidence they stand for.
enum class MatchGrade { none, low, medium, high };

// "없음", "하", "중", "상".
std::string_view grade_word(MatchGrade grade) noexcept;

// The grade a word names; nullopt for any other text (an empty one included).
std::optional<MatchGrade> grade_of_word(std::string_view word) noexcept;

}  // namespace telvane::records
