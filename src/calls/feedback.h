#pragma once
// Wrong-number reports: a stored number that proved wrong leaves the ledger for good, and the
// judging server learns which rule version produced it. Only the rule version, the report kind,
// the source type and the confidence ever leave the PC; company, number and addresses stay here.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "calls/calls.h"
#include "judging/remote_engine.h"
#include "store/call_words.h"
#include "store/reports.h"
#include "util/throw_trace.h"

namespace telvane::judging {
class Engine;
}

namespace telvane::calls::feedback {

// Report kinds in the order they are offered; the first three are the bad call results.
inline constexpr std::array<std::string_view, 5> KINDS = store::REPORT_KINDS;

struct KindHelp {
  std::string_view kind;
  std::string_view help;
};
inline constexpr std::array<KindHelp, 5> KIND_HELP = {{
    {"팩스", "전화가 아니라 팩스 번호"},
    {"다른 회사", "다른 회사(이름이 비슷한 회사·이전 입주사 등)의 번호"},
    {"없는 번호", "결번·없는 번호"},
    {"지원기관", "창업지원센터·입주 공간·세무사·대행사 등 회사가 아닌 곳의 번호"},
    {"기타", "그 밖의 잘못된 번호"},
}};

bool is_kind(std::string_view kind);

// States of feedback_out.sent.
inline constexpr int WAITING = store::REPORT_WAITING;
inline constexpr int SENT = store::REPORT_SENT;
inline constexpr int NOT_SENT = store::REPORT_NOT_SENT;  // judged on this PC, or FEEDBACK "never"

// The label of a state in the feedback listing; empty for an unknown state.
std::string_view state_label(int sent);

// One feedback_out row.
using Report = store::Report;

// A report refused before anything changed (unknown kind, number not in the ledger).
class ReportError : public std::runtime_error, public util::ThrowSite {
 public:
  using std::runtime_error::runtime_error;
};

// Queues a report unless (company, number) has one already; true when a row was inserted.
// Without `info` the number's information is read from the ledger (empty for an unknown company).
bool queue(SQLite::Database& con, std::int64_t company_id, std::string_view number, std::string_view kind,
           const std::optional<NumberInfo>& info = std::nullopt);

struct ReportOutcome {
  std::vector<std::string> removed;
  store::CompanyStatus status = store::CompanyStatus::UNFOUND;  // the company's status afterwards
  bool queued = false;
};

// Marks the number bad for the company, takes it out of the ledger and queues the report.
// Throws ReportError (and changes nothing) for an unknown kind or a number the company lacks.
ReportOutcome report_wrong(SQLite::Database& con, std::int64_t company_id, std::string_view number,
                           std::string_view kind,
                           int search_min_days = store::default_whole("SEARCH_MIN_DAYS"));

// Reports waiting to be sent, by ascending id.
std::vector<Report> pending(SQLite::Database& con);

struct FlushCounts {
  int sent = 0;
  int failed = 0;
  int local = 0;
};

// Where waiting reports go.
struct FlushOptions {
  bool send = false;                    // judged on the server and FEEDBACK is not "never"
  judging::RemoteEngineOptions server;  // for a client of its own (its time limit is set here)
};

// Sends the waiting reports; never raises. Through `engine` when it is a judging-server client,
// else through a client of its own. Reports that are not to be sent are kept here.
FlushCounts flush(SQLite::Database& con, const FlushOptions& options, judging::Engine* engine = nullptr);

// Exactly what is sent for one report.
judging::FeedbackPayload payload(const Report& report);

// "오판 신고 보냄 {sent}건[ · 보낼 것 {waiting}건]", or empty when there are no reports at all.
std::string summary(SQLite::Database& con);

}  // namespace telvane::calls::feedback
