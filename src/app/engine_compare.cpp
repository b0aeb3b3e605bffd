/*
 * Judges each company's evidence with the local engine and the server engine, and turns the
 * answers into rows that show where they differ. Every answer is first flattened into a view of
 * seven strings, so finding a difference is plain string comparison by position. For each company
 * the evidence is gathered, the local engine judges it, the server gets the outcome of that step,
 * and the views become one row. The local judgement has to come first, because it may extend the
 * evidence and it supplies the AI result the server reuses.
 */
#include "app/engine_compare.h"

#include <variant>

#include "analysis/evidence_text.h"
#include "judging/engine.h"
#include "pipeline/exchange.h"
#include "records/match_grade.h"
#include "store/company_status.h"
#include "store/locked_reader.h"
#include "util/log.h"

namespace telvane::app {
namespace {

constexpr std::string_view kSame = "같음";
// ①–③ compares the status, phone and mobile only: the server's own AI may word the rest otherwise.
const std::vector<int> kThirdKeys = {0, 2, 3};

bool skipped(const records::AnswerEnvelope& answer) {
  return std::holds_alternative<records::AnswerEnvelope::Skipped>(answer.form);
}

// Strips spaces only, not tabs or line ends. A string of nothing but spaces gives an empty one.
std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

// The three early cases fill slot 0 and leave the other six empty, so two answers of the same case
// compare as equal.
AnswerView answer_view(const records::AnswerEnvelope* answer) {
  AnswerView v;
  if (!answer) {
    v[0] = "근거없음";
    return v;
  }
  if (skipped(*answer)) {
    v[0] = "AI생략";
    return v;
  }
  const records::Verdict* d = answer->decision();
  if (!d) {
    v[0] = "미확인";
    return v;
  }
  // The order has to match kViewKeys: compare_views names a difference by its index, and
  // comparison_row picks values by number. A verdict without a status shows the same word as an
  // answer without a verdict.
  v = {d->status ? std::string(store::status_label(*d->status)) : std::string("미확인"),
       std::string(records::grade_word(d->match)),
       d->phone,
       d->mobile,
       d->homepage,
       d->phone_src,
       d->mobile_src};
  return v;
}

// The numbers in `only` are used as indexes unchecked, so they must lie between 0 and 6. Two views
// that differ just in slot 2, "02-1" against "02-2", give "다름: phone 02-1→02-2".
std::string compare_views(const AnswerView& a, const AnswerView& b, const std::vector<int>& only) {
  std::string diff;
  auto look = [&](int i) {
    if (a[i] == b[i]) return;
    if (!diff.empty()) diff += ", ";
    diff += std::string(kViewKeys[i]) + " " + a[i] + "→" + b[i];
  };
  if (only.empty())
    for (int i = 0; i < static_cast<int>(a.size()); ++i) look(i);
  else
    for (int i : only) look(i);
  return diff.empty() ? std::string(kSame) : "다름: " + diff;
}

sheets::CompareRow comparison_row(const store::Company& company, const AnswerView& first,
                                  const AnswerView& second, const AnswerView* third) {
  // The columns don't follow the view's order: the match grade, slot 1 of the view, comes after
  // phone and mobile. Column 6 holds the comparison of ① and ②, which the log lines read back.
  sheets::CompareRow row{
      company.name, company.ceo, first[0], first[2], first[3], first[1], compare_views(first, second)};
  if (third) {
    // An empty phone or mobile leaves its separating space behind. Trimming removes those at the
    // ends, while an empty phone before a filled mobile still leaves two spaces in the middle.
    row[7] = trimmed((*third)[0] + " " + (*third)[2] + " " + (*third)[3]);
    row[8] = compare_views(first, *third, kThirdKeys);
  }
  return row;
}

std::vector<sheets::CompareRow> compare_engines(SQLite::Database& con,
                                                const pipeline::EvidenceOptions& evidence,
                                                const records::Options& switches, CompareServices services,
                                                const std::vector<store::Company>& companies, bool with_ai) {
  store::LockedReader reader(con);
  std::vector<sheets::CompareRow> rows;
  const std::size_t total = companies.size();
  std::size_t i = 0;
  for (const auto& company : companies) {
    ++i;
    // Fresh evidence, no cached search: both sides must judge exactly the same record.
    records::Evidence ev = pipeline::gather_evidence(evidence, services.naver, services.fetcher, reader,
                                                     company, nullptr, services.google);
    // Without evidence no engine is asked. Both views are the same "근거없음", so the row reads "같음",
    // and the company still gets its row in input order.
    if (!analysis::has_evidence(ev)) {
      const AnswerView none = answer_view(nullptr);
      rows.push_back(comparison_row(company, none, none, nullptr));
      util::log_info("비교 {}/{} {}: 규칙 {}", i, total, company.name, rows.back()[6]);
      continue;
    }
    // ① may read one more page; ② and ③ see the evidence with that page.
    const pipeline::JudgeAnswer first =
        pipeline::judge_with(services.local, services.fetcher, reader, company, ev, switches);
    // Handing over the AI result of ① leaves the rules as the thing compared. A skipped first
    // answer has no such result, so the request goes without one.
    const records::AnswerEnvelope second =
        skipped(first.response)
            ? services.server.request(company, ev, switches, first.shared)
            : services.server.request(company, ev, switches, first.shared, false, first.response.ai_result());
    std::optional<AnswerView> third;
    // When ① skipped the AI there is nothing to set against the server's own, so ③ is not asked
    // even if the caller wanted it.
    if (with_ai && !skipped(first.response)) {
      const records::AnswerEnvelope own = services.server.request(company, ev, switches, first.shared, true);
      third = answer_view(&own);
    }
    rows.push_back(comparison_row(company, answer_view(&first.response), answer_view(&second),
                                  third ? &*third : nullptr));
    util::log_info("비교 {}/{} {}: 규칙 {}", i, total, company.name, rows.back()[6]);
  }
  return rows;
}

}  // namespace telvane::app
