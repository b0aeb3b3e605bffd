#pragma once
// The texts the call helper shows, built from a company's source card.
#include <string>
#include <string_view>
#include <vector>

#include "calls/calls.h"

namespace telvane::gui::call_helper_text {

inline constexpr std::string_view NO_COMPANY_HEADING = "왼쪽 목록에서 업체를 고르세요";

// Three lines: representative and business, address, homepage.
std::string info(const calls::Card& card);
// "{kind} {number}[ (안심번호)]  ·  출처: …  ·  신뢰도 …  ·  확인일 …"
std::string number_label(const calls::CardNumber& number);
// The newest five calls, or "통화 기록 없음".
std::string history(const calls::Card& card);
// Where the number was found and the excerpt that held it.
std::string evidence(const calls::CardNumber& number);
// The entry whose number is `chosen`, else the first, else nullptr.
const calls::CardNumber* chosen_entry(const calls::Card& card, std::string_view chosen);

// Only the shape YYYY-MM-DD is checked.
bool is_date_shape(std::string_view date);
// The first line of an address, trimmed, when it is a web address; else empty.
std::string web_address(std::string_view url);

// The yes/no question before a bad call result is reported.
std::string feedback_question(std::string_view kind);
// The yes/no question before an explicit wrong-number report.
std::string report_question(std::string_view name, std::string_view number, std::string_view kind);
// The yes/no question before a do-not-call mark.
std::string refusal_question(std::string_view name);
// "{kind} - {explanation}"
std::string report_menu_label(std::string_view kind, std::string_view help);

// What the message line says after a save.
std::string save_message(std::string_view name, std::string_view result,
                         const std::vector<std::string>& removed, bool reported);

struct FlushSummary {
  int sent = 0, failed = 0, local = 0;
};
// What the message line says once reports were sent in the background.
std::string_view flush_message(const FlushSummary& counts);

}  // namespace telvane::gui::call_helper_text
