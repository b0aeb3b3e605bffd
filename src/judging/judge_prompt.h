#pragma once
// What the AI judge sends to the language model and how it reads the answer: the fixed
// system instruction, the report tool, the user message, and the answer normalisation.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/evidence.h"
#include "records/judging.h"

namespace telvane::judging {

inline constexpr std::string_view REPORT_TOOL_NAME = "report_contact";

// The fixed Korean system instruction, identical for every call (so prompt caching pays).
const std::string& system_instruction();

// The report_contact tool definition (name, description, input_schema), its keys in their
// written order: `matched` comes before `match`, so the model settles the agreeing items before
// it grades.
nlohmann::ordered_json report_tool_in_order();

// The user message: the target company and the numbered evidence items.
std::string build_user_prompt(const records::ReducedCompany& company, const records::Evidence& evidence);

// The representative line of the user message, with the masked-name hint where it applies.
std::string representative_line(std::string_view ceo);

// Turns the model's reported object into an AI result (texts trimmed, unknown grades "없음",
// only allowed `matched` items kept).
records::AiResult normalize_answer(const nlohmann::json& reported);

}  // namespace telvane::judging
