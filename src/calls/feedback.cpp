/*
 * Takes a wrong number out of the ledger, queues a report about it and later delivers the queue. A
 * report starts as WAITING in queue(), called directly or through report_wrong(), and flush()
 * moves it to SENT or NOT_SENT. The calls share no state but the database rows, so a report whose
 * sending failed stays WAITING and the next flush() takes it up again.
 */
#include "calls/feedback.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/normalize.h"
#include "judging/engine.h"
#include "store/call_records.h"
#include "store/companies.h"
#include "store/reports.h"
#include "store/transaction.h"
#include "util/dates.h"
#include "util/log.h"

namespace telvane::calls::feedback {
namespace {

using store::read_company;

// Applies to the client flush() builds for itself; an engine passed in by the caller keeps its own
// time limit.
constexpr double kFeedbackTimeout = 15;

// The server cannot be reached at all: trying the rest now would only fail the same way.
bool unreachable(std::string_view error) {
  // Goes by words in the message, so an error text without either of them counts as a failure of
  // that one report and flush() carries on with the next.
  return error.find("연결") != std::string_view::npos || error.find("접속") != std::string_view::npos;
}

}  // namespace

bool is_kind(std::string_view kind) { return std::find(KINDS.begin(), KINDS.end(), kind) != KINDS.end(); }

std::string_view state_label(int sent) {
  switch (sent) {
    case WAITING:
      return "보낼 것";
    case SENT:
      return "보냄";
    case NOT_SENT:
      return "보낼 곳 없음";
    default:
      return {};
  }
}

bool queue(SQLite::Database& con, std::int64_t company_id, std::string_view number, std::string_view kind,
           const std::optional<NumberInfo>& info) {
  if (!is_kind(kind) || number.empty()) return false;
  // Stays empty for an unknown company: the report is then still queued, just without rule
  // version, source type or confidence.
  NumberInfo known;
  if (info) {
    known = *info;
  } else if (auto company = read_company(con, company_id)) {
    known = number_info(con, *company, number);
  }
  Report r;
  r.company_id = company_id;
  r.number = std::string(number);
  r.kind = std::string(kind);
  r.rule_version = known.rule_version;
  r.source_type = known.source_type;
  r.confidence = known.confidence;
  r.created = util::today();
  r.sent = WAITING;
  return store::add_report(con, r);
}

ReportOutcome report_wrong(SQLite::Database& con, std::int64_t company_id, std::string_view number,
                           std::string_view kind, int search_min_days) {
  if (!is_kind(kind))
    throw ReportError(fmt::format("오판 유형은 {} 중 하나여야 합니다", fmt::join(KINDS, ", ")));
  auto company = read_company(con, company_id);
  // The stored form decides: a number written another way still names the same stored number.
  std::string stored;
  // An unknown company and an empty number both leave `stored` empty and end in the same refusal
  // below, so past that check `company` is known to hold a row.
  if (company && !number.empty()) {
    const std::string canonical = analysis::normalize_phone(number);
    for (const std::string* held : {&company->phone, &company->mobile}) {
      if (held->empty()) continue;
      // The canonical form counts only when there is one.
      if (*held == number || (!canonical.empty() && *held == canonical)) {
        stored = *held;
        break;
      }
    }
  }
  if (stored.empty()) throw ReportError("장부에 그 번호가 없습니다");

  // Read before the number is removed and handed to queue() afterwards, which would otherwise look
  // it up in a ledger that no longer holds it.
  const NumberInfo info = number_info(con, *company, stored);
  const std::string today = util::today();
  ReportOutcome out;
  {
    // The bad-number mark and the removal are committed together, so an exception in either step
    // never reaches the commit.
    store::Transaction tx(con);
    store::add_bad_number(con, company_id, stored, fmt::format("오판 신고: {}", kind), today);
    auto [removed, status] = remove_numbers(con, *company, {stored}, today, search_min_days);
    out.removed = std::move(removed);
    out.status = status;
    tx.commit();
  }
  out.queued = queue(con, company_id, stored, kind, info);
  return out;
}

std::vector<Report> pending(SQLite::Database& con) { return store::reports_in_state(con, WAITING); }

judging::FeedbackPayload payload(const Report& report) {
  judging::FeedbackPayload p;
  p.rule_version = report.rule_version.empty() ? "unknown" : report.rule_version;
  p.kind = report.kind;
  p.source_type = report.source_type;
  p.confidence = report.confidence;
  return p;
}

FlushCounts flush(SQLite::Database& con, const FlushOptions& options, judging::Engine* engine) {
  FlushCounts counts;
  const std::vector<Report> waiting = pending(con);
  if (waiting.empty()) return counts;

  // Nobody to tell: judged on this PC, or the user chose never to send.
  if (!options.send) {
    // One transaction, so the waiting reports change state together.
    store::Transaction tx(con);
    for (const Report& r : waiting) store::set_report_state(con, r.id, NOT_SENT);
    tx.commit();
    counts.local = static_cast<int>(waiting.size());
    return counts;
  }

  std::unique_ptr<judging::RemoteEngine> own;
  judging::RemoteEngine* remote = judging::server_client(engine);
  if (!remote) {
    try {
      judging::RemoteEngineOptions server = options.server;
      server.timeout = kFeedbackTimeout;
      own = std::make_unique<judging::RemoteEngine>(std::move(server));
    } catch (const std::exception& e) {
      util::log_info("오판 신고를 보내지 못함 (다음에 다시 보냄): {}", e.what());
      // Without a client nothing was tried, so each report counts as failed and keeps its WAITING
      // state.
      counts.failed = static_cast<int>(waiting.size());
      return counts;
    }
    remote = own.get();
  }

  for (std::size_t i = 0; i < waiting.size(); ++i) {
    const Report& r = waiting[i];
    try {
      // The state changes only after the server call has returned; if it throws, the row is still
      // WAITING.
      remote->feedback(payload(r));
      store::set_report_state(con, r.id, SENT);  // each state change is its own commit
      ++counts.sent;
    } catch (const std::exception& e) {
      ++counts.failed;
      util::log_info("오판 신고를 보내지 못함 (다음에 다시 보냄): {}", e.what());
      if (unreachable(e.what())) {
        // Counts the untried rest as failed too: with 5 waiting and the second unreachable (i =
        // 1), 1 + (5 - 1 - 1) makes 4 failed beside 1 sent.
        counts.failed += static_cast<int>(waiting.size() - i - 1);
        break;
      }
    }
  }
  return counts;
}

std::string summary(SQLite::Database& con) {
  std::int64_t total = 0, sent = 0, waiting = 0;
  for (const auto& [state, n] : store::report_state_counts(con)) {
    total += n;
    // A row without a state counts towards the total only, so it still brings up the text with "보냄
    // 0건" instead of an empty one.
    if (!state) continue;
    if (*state == SENT) sent += n;
    if (*state == WAITING) waiting += n;
  }
  if (total == 0) return {};
  std::string text = fmt::format("오판 신고 보냄 {}건", sent);
  if (waiting > 0) text += fmt::format(" · 보낼 것 {}건", waiting);
  return text;
}

}  // namespace telvane::calls::feedback
