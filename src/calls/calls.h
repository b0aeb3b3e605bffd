#pragma once
// The ledger side of calling: call results and their consequences, bad numbers, do-not-call,
// the call list, the source card, the call script and the two CSV exports.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "store/call_records.h"
#include "store/call_words.h"
#include "store/config.h"
#include "store/db.h"
#include "util/throw_trace.h"

namespace telvane::calls {

inline constexpr std::string_view CONNECTED = store::CALL_CONNECTED;
inline constexpr std::string_view NO_ANSWER = store::CALL_NO_ANSWER;
inline constexpr std::string_view WRONG_NUMBER = store::CALL_WRONG_NUMBER;
inline constexpr std::string_view OTHER_COMPANY = store::CALL_OTHER_COMPANY;
inline constexpr std::string_view FAX = store::CALL_FAX;
inline constexpr std::string_view REFUSED = store::CALL_REFUSED;
// In the order they are offered everywhere.
inline constexpr std::array<std::string_view, 6> RESULTS = store::CALL_RESULTS;
inline constexpr std::array<std::string_view, 3> BAD_RESULTS = {WRONG_NUMBER, OTHER_COMPANY, FAX};

inline constexpr std::string_view SOURCE_SCREEN = "화면";  // recorded in the call helper

extern const std::string_view DEFAULT_SCRIPT;

// An unknown call result or company; nothing was written.
class CallError : public std::runtime_error, public util::ThrowSite {
 public:
  using std::runtime_error::runtime_error;
};

// What is known about one stored or dialled number.
struct NumberInfo {
  std::string source_type, confidence, rule_version, url, seen;
};

// What a wrong-number report would carry: number_info plus the kind and the number.
struct CallFeedback {
  NumberInfo info;
  std::string kind;    // the call result
  std::string number;  // the dialled number
};

struct CallOutcome {
  std::string result;
  std::vector<std::string> removed;
  store::CompanyStatus status = store::CompanyStatus::UNFOUND;  // the company's status afterwards
  std::optional<CallFeedback> feedback;
};

struct RecordCallOptions {
  std::string number;  // dialled; empty: the company's phone, else its mobile
  std::string memo;
  std::string next_call;  // call-back date, YYYY-MM-DD or empty
  std::string source{SOURCE_SCREEN};
  std::optional<std::chrono::system_clock::time_point> at;  // default: now (util::clock)
  int search_min_days = store::default_whole("SEARCH_MIN_DAYS");
};

CallOutcome record_call(SQLite::Database& con, std::int64_t company_id, std::string_view result,
                        const RecordCallOptions& options = {});

// Takes the given numbers out of the company (as read before the caller's own updates);
// returns (removed numbers, new status). Does not commit.
std::pair<std::vector<std::string>, store::CompanyStatus> remove_numbers(
    SQLite::Database& con, const store::Company& company, const std::vector<std::string>& targets,
    std::string_view today, int search_min_days = store::default_whole("SEARCH_MIN_DAYS"));

NumberInfo number_info(SQLite::Database& con, const store::Company& company, std::string_view number);

// The first Monday-to-Friday date after `date` (YYYY-MM-DD).
std::string next_weekday(std::string_view date);

std::string script_text(std::string_view tmpl, std::string_view my_company, std::string_view my_name,
                        std::string_view number, std::string_view source_type, std::string_view purpose = {});

// One number of a source card.
struct CardNumber {
  std::string kind;  // "대표전화" or "휴대폰"
  std::string number, src, url, snippet, evidence_url, seen, confidence, rule_version;
};

using CallRow = store::CallRecord;

// What a caller sees of one company; `id` 0 for an unknown company.
struct Card {
  std::int64_t id = 0;
  std::string name, ceo, address, business, homepage;
  store::CompanyStatus status = store::CompanyStatus::UNFOUND;
  std::string confidence, call_result, next_call;
  int dnc = 0;
  std::vector<CardNumber> numbers;
  std::vector<CallRow> calls;  // latest 20, newest first
  bool empty() const { return id == 0; }
};

Card card(SQLite::Database& con, std::int64_t company_id);

struct CallListRow {
  std::int64_t id = 0;
  std::string name, number, src, call_result, next_call, found_at;
};

inline constexpr std::string_view VIEW_UNCALLED = "미통화";
inline constexpr std::string_view VIEW_CALL_BACK_TODAY = "오늘 재통화";
inline constexpr std::string_view VIEW_NO_ANSWER = "부재중";
inline constexpr std::string_view VIEW_CALLED = "통화함";
inline constexpr std::string_view VIEW_ALL = "전체";

// `today` empty: the current date.
std::vector<CallListRow> call_list(SQLite::Database& con, std::string_view view = VIEW_UNCALLED,
                                   std::string_view today = {}, std::string_view name_filter = {});

extern const std::vector<std::string> CRM_HEADERS;
extern const std::vector<std::string> CALL_LOG_HEADERS;

std::size_t export_crm(SQLite::Database& con, const std::filesystem::path& path, bool show_ceo = false);
std::size_t export_calls(SQLite::Database& con, const std::filesystem::path& path);

namespace detail {
// "{source type}" → the phrase the script says, "공개된 정보" for other types.
std::string_view source_phrase(std::string_view source_type);
}  // namespace detail

}  // namespace telvane::calls
