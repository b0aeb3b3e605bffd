#pragma once
// The judging exchange of one queued company, as a detail worker runs it: gather the evidence,
// build the options and the shared-number table, ask the engine (reading one more page when the
// judge asks for it), and hand the whole outcome to the driver. Nothing here writes the ledger.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

#include "pipeline/company_search.h"
#include "pipeline/evidence.h"
#include "records/evidence.h"
#include "records/judging.h"
#include "store/db.h"
#include "util/throw_trace.h"

namespace telvane::sources {
class NaverClient;
class Fetcher;
class GoogleClient;
}  // namespace telvane::sources

namespace telvane::judging {
class Engine;
}

namespace telvane::store {
class LockedReader;
}

namespace telvane::pipeline {

// Token "@S{n}@" -> the other companies' names, as shared_number writes them. Kept on this PC.
using SharedNames = std::map<std::string, std::string>;

// The engine has stopped itself; the company stays queued. what(): "판단 서버 사용 중단: {reason}".
class EngineStopped : public std::runtime_error, public util::ThrowSite {
 public:
  explicit EngineStopped(std::string_view reason);
};

struct SharedMap {
  records::SharedTable shared;  // number -> token, sent to the judge
  SharedNames names;            // token -> names
};

// What a worker hands to the driver and to the verdict application.
struct DetailOutcome {
  store::Company company;                           // the row as read for the check
  records::Evidence evidence;                       // with a page read at the judge's request
  std::optional<records::AnswerEnvelope> response;  // empty when there was no evidence
  judging::Engine* engine = nullptr;                // so that the verdict can be asked again
  records::SharedTable shared;                      // as sent with the final request
  SharedNames shared_names;
  records::Options options;
};

// What one judging exchange reads of the settings.
struct ExchangeOptions {
  EvidenceOptions evidence;
  records::Options switches;  // REVIEW_HOMEPAGE, AI_TRIM, AI_SKIP_NO_PHONE
};

struct JudgeAnswer {
  records::AnswerEnvelope response;
  records::SharedTable shared;
  SharedNames shared_names;
};

// Runs in a worker thread. Throws EngineStopped before any search when the engine is disabled;
// search and engine failures leave unchanged.
DetailOutcome detail_one(const ExchangeOptions& options, sources::NaverClient& naver,
                         sources::Fetcher& fetcher, judging::Engine& engine, store::LockedReader& con_reader,
                         const store::Company& company, const SearchResult* cached,
                         sources::GoogleClient* google);

// Asks the engine; when the judge names an unread homepage, reads it (appending it to
// `evidence.pages`) and asks again.
JudgeAnswer judge_with(judging::Engine& engine, sources::Fetcher& fetcher, store::LockedReader& con_reader,
                       const store::Company& company, records::Evidence& evidence,
                       const records::Options& opts);

namespace detail {

// Tokens for the evidence's numbers that other ledger companies hold, numbered in order of
// first appearance in the evidence text. The reader form is for workers; the connection form
// for the verdict application on the writer connection.
SharedMap shared_map(store::LockedReader& con, const store::Company& company,
                     const records::Evidence& evidence);
SharedMap shared_map(SQLite::Database& con, const store::Company& company, const records::Evidence& evidence);

// The judging options of the settings with the company's bad numbers, sorted.
records::Options judging_options(const records::Options& switches, store::LockedReader& con,
                                 const store::Company& company);

}  // namespace detail

}  // namespace telvane::pipeline
