#pragma once
// The words the ledger stores for call results (calls.result) and wrong-number report kinds
// (feedback_out.kind). The call records, the reports and the result workbook's drop-down lists
// all offer them, in this order.
#include <array>
#include <string_view>

namespace telvane::store {

inline constexpr std::string_view CALL_CONNECTED = "연결됨";
inline constexpr std::string_view CALL_NO_ANSWER = "부재중";
inline constexpr std::string_view CALL_WRONG_NUMBER = "없는 번호";
inline constexpr std::string_view CALL_OTHER_COMPANY = "다른 회사";
inline constexpr std::string_view CALL_FAX = "팩스";
inline constexpr std::string_view CALL_REFUSED = "연락 거부";
inline constexpr std::array<std::string_view, 6> CALL_RESULTS = {
    CALL_CONNECTED, CALL_NO_ANSWER, CALL_WRONG_NUMBER, CALL_OTHER_COMPANY, CALL_FAX, CALL_REFUSED};

// The first three are the texts of the bad call results, so a bad call is reported by its name.
inline constexpr std::array<std::string_view, 5> REPORT_KINDS = {CALL_FAX, CALL_OTHER_COMPANY,
                                                                 CALL_WRONG_NUMBER, "지원기관", "기타"};

}  // namespace telvane::store
