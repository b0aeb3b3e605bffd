#pragma once
// Where companies are judged, as the JUDGE_MODE setting chooses: by the judging server, or on
// this PC by the local rules with the AI judge.
#include <string_view>

namespace telvane::store {

enum class JudgingPlace { local, server };

// The place a JUDGE_MODE value names: "server" (any case, spaces around it) is the judging
// server and any other word this PC. Left empty, the place follows the AI judge's key: judged
// on this PC when one is given, else by the server.
JudgingPlace judging_place_of_setting(std::string_view written, bool ai_key_given);

// "server" or "local", as the setting would name the place.
std::string_view judging_place_word(JudgingPlace place) noexcept;

}  // namespace telvane::store
