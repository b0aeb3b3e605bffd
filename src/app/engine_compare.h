#pragma once
// The engine comparison: one company's evidence gathered once and judged three ways — ① on this
// PC, ② by the judging server's rules on ①'s AI result, ③ optionally by the server's own AI — and
// the rows that show where they differ. Nothing here writes the ledger.
#include <array>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "pipeline/evidence.h"
#include "records/judging.h"
#include "sheets/compare_writer.h"
#include "store/company.h"

namespace telvane::sources {
class NaverClient;
class Fetcher;
class GoogleClient;
}  // namespace telvane::sources

namespace telvane::judging {
class Engine;
}

namespace telvane::app {

// The view keys of one answer, in comparison order.
inline constexpr std::array<const char*, 7> kViewKeys = {"status",   "match",     "phone",     "mobile",
                                                         "homepage", "phone_src", "mobile_src"};
using AnswerView = std::array<std::string, 7>;

// The view of no answer (nullptr): status "근거없음"; of a skipped answer: "AI생략"; else the
// verdict's values with an empty status shown as "미확인".
AnswerView answer_view(const records::AnswerEnvelope* answer);

// "같음", or "다름: " with "{key} {a}→{b}" for each differing key among the first `keys`
// positions of `only` (all keys when `only` is empty), joined by ", ".
std::string compare_views(const AnswerView& a, const AnswerView& b, const std::vector<int>& only = {});

// One comparison row; `third` null when ③ was not asked.
sheets::CompareRow comparison_row(const store::Company& company, const AnswerView& first,
                                  const AnswerView& second, const AnswerView* third);

struct CompareServices {
  sources::NaverClient& naver;
  sources::Fetcher& fetcher;
  sources::GoogleClient* google = nullptr;
  judging::Engine& local;
  judging::Engine& server;
};

// Compares each company on fresh evidence; a failure of one company ends the comparison.
std::vector<sheets::CompareRow> compare_engines(SQLite::Database& con,
                                                const pipeline::EvidenceOptions& evidence,
                                                const records::Options& switches, CompareServices services,
                                                const std::vector<store::Company>& companies, bool with_ai);

}  // namespace telvane::app
