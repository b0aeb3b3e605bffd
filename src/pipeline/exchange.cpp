/*
 * Carries one company from evidence to the engine's answer, reading the ledger through a locked
 * reader. Numbers that other companies also hold are paired with tokens: the engine gets number
 * and token, while the names stay in a second map. The exchange may add one page to the evidence
 * and ask a second time, so evidence and table must be kept in step. The table handed back belongs
 * to the last request.
 */
#include "pipeline/exchange.h"

#include <utility>

#include <fmt/core.h>

#include "analysis/evidence_text.h"
#include "analysis/normalize.h"
#include "analysis/risk.h"
#include "judging/engine.h"
#include "judging/local_engine.h"
#include "pipeline/evidence.h"
#include "sources/fetcher.h"
#include "store/call_records.h"
#include "store/companies.h"
#include "store/locked_reader.h"

namespace telvane::pipeline {

namespace {

// `holders` answers which other companies hold a number, from whichever connection the caller reads.
template <class Holders>
SharedMap build_shared_map(Holders&& holders, const store::Company& company,
                           const records::Evidence& evidence) {
  SharedMap out;
  int next = 0;
  for (const auto& number : analysis::find_phones(analysis::evidence_text(evidence))) {
    std::string names = analysis::shared_number(company, holders(number));
    if (names.empty()) continue;
    // The counter rises only for numbers that are really shared. If the first and third of three
    // numbers are held elsewhere, they get @S0@ and @S1@, and the second gets no entry.
    std::string token = fmt::format("@S{}@", next++);
    out.shared.emplace(number, token);
    // The token is moved here, so the copy into the other map has to come first.
    out.names.emplace(std::move(token), std::move(names));
  }
  return out;
}

}  // namespace

EngineStopped::EngineStopped(std::string_view reason)
    : std::runtime_error(fmt::format("판단 서버 사용 중단: {}", reason)) {}

namespace detail {

SharedMap shared_map(store::LockedReader& con, const store::Company& company,
                     const records::Evidence& evidence) {
  // The lock is taken for each number separately, so other workers can use the reader between two
  // lookups.
  auto holders = [&](const std::string& number) {
    return con.locked([&](SQLite::Database& db) { return store::number_holders(db, company.id, number); });
  };
  return build_shared_map(holders, company, evidence);
}

SharedMap shared_map(SQLite::Database& con, const store::Company& company,
                     const records::Evidence& evidence) {
  auto holders = [&](const std::string& number) { return store::number_holders(con, company.id, number); };
  return build_shared_map(holders, company, evidence);
}

records::Options judging_options(const records::Options& switches, store::LockedReader& con,
                                 const store::Company& company) {
  // Works on a copy: the switches serve every company, while the excluded numbers belong to this
  // one.
  records::Options options = switches;
  auto bad = con.locked([&](SQLite::Database& db) { return store::bad_numbers(db, company.id); });
  options.exclude_numbers.assign(bad.begin(), bad.end());  // a set: already sorted
  return options;
}

}  // namespace detail

JudgeAnswer judge_with(judging::Engine& engine, sources::Fetcher& fetcher, store::LockedReader& con_reader,
                       const store::Company& company, records::Evidence& evidence,
                       const records::Options& opts) {
  SharedMap table = detail::shared_map(con_reader, company, evidence);
  records::AnswerEnvelope answer = engine.request(company, evidence, opts, table.shared);

  if (auto* need = std::get_if<records::AnswerEnvelope::NeedFetch>(&answer.form)) {
    records::PageRecord page = fetcher.fetch(need->url);
    const bool read = page.ok;
    // Appended even when the read failed, so the evidence shows that the page was tried.
    evidence.pages.push_back(std::move(page));
    if (read) {
      // The new page can bring further shared numbers, so the table is rebuilt from the whole
      // evidence, with tokens counted from 0 again. There is one such round only: the second
      // answer is returned as it comes.
      table = detail::shared_map(con_reader, company, evidence);
      answer = engine.request(company, evidence, opts, table.shared, true);
    } else {
      // The judge decides on what it already said, without another AI call.
      std::optional<records::AiResult> first = std::move(need->ai_result);
      answer = engine.request(company, evidence, opts, table.shared, false, first);
    }
  }
  return {std::move(answer), std::move(table.shared), std::move(table.names)};
}

DetailOutcome detail_one(const ExchangeOptions& options, sources::NaverClient& naver,
                         sources::Fetcher& fetcher, judging::Engine& engine, store::LockedReader& con_reader,
                         const store::Company& company, const SearchResult* cached,
                         sources::GoogleClient* google) {
  if (engine.disabled()) throw EngineStopped(engine.disabled_reason());

  DetailOutcome out;
  out.company = company;
  out.engine = &engine;
  out.evidence = gather_evidence(options.evidence, naver, fetcher, con_reader, company, cached, google);
  // Without evidence the engine is not asked: `response` stays empty, and options and tables keep
  // their defaults.
  if (!analysis::has_evidence(out.evidence)) return out;

  out.options = detail::judging_options(options.switches, con_reader, company);
  // The evidence goes in by reference, so a page read during the exchange ends up in the outcome
  // too.
  JudgeAnswer judged = judge_with(engine, fetcher, con_reader, company, out.evidence, out.options);
  out.response = std::move(judged.response);
  out.shared = std::move(judged.shared);
  out.shared_names = std::move(judged.shared_names);
  return out;
}

}  // namespace telvane::pipeline
