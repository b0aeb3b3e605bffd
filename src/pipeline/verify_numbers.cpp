/*
 * Picks the personal numbers that are due, opens the page behind each one, and turns what it finds
 * into a ledger change. The stages are kept apart: selection only reads, fetching collects one
 * outcome per target, and a single transaction then applies them by position. An undecided page
 * leaves the miss count out of it, a present number is marked seen, and an absent one either gains
 * a miss or is removed and recorded as a finding.
 */
#include "pipeline/verify_numbers.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "analysis/source_type.h"
#include "calls/calls.h"
#include "pipeline/apply.h"
#include "sources/fetcher.h"
#include "sources/play.h"
#include "store/companies.h"
#include "store/num_checks.h"
#include "store/transaction.h"
#include "util/dates.h"
#include "util/log.h"

namespace telvane::pipeline {
namespace {

namespace verify = analysis::verify;
namespace checks = store::num_checks;

std::string str(std::string_view s) { return std::string(s); }

}  // namespace

std::vector<verify::Target> verify_targets(SQLite::Database& con, std::string_view today, int days,
                                           int limit) {
  // Zero or less means no targets here, unlike the source scan, where a limit of 0 means no limit.
  if (limit <= 0) return {};
  const std::string cutoff = util::add_days(today, -days);
  std::vector<verify::Target> targets;
  for (const auto& company : checks::companies_with_personal_numbers(con)) {
    // Pointers rather than copies, so that the address can tell further down whether the number is
    // the phone or the mobile.
    for (const std::string* number : {&company.phone, &company.mobile}) {
      if (number->empty() || !verify::is_personal(*number)) continue;
      const auto row = checks::get(con, company.id, *number);
      const calls::NumberInfo info = calls::number_info(con, company, *number);
      verify::Candidate c;
      // Without a row the candidate keeps its default check history; the ledger's own seen value
      // is filled in either way.
      if (row) {
        c.has_row = true;
        c.last_checked = row->last_checked;
        c.misses = row->misses;
        c.last_result = row->last_result;
      }
      c.seen = info.seen;
      c.url = verify::page_url(info.url, number == &company.phone);
      c.source_type = info.source_type;
      // No value means the number is not due. Otherwise the date travels with the target and is
      // handed back when a miss is stored.
      const auto last = verify::due_last_date(c, today, cutoff);
      if (!last) continue;
      targets.push_back(
          verify::Target{company.id, company.name, *number, c.url, c.source_type, c.misses, *last});
    }
  }
  return verify::order_targets(std::move(targets), limit);
}

std::string check_one(sources::Fetcher& fetcher, const verify::Target& target,
                      std::string_view play_base_url) {
  // Either sign is enough: a stored Play type, or an address in which an app id can be found.
  const bool play = target.source_type == analysis::source_type::PLAY ||
                    !sources::play_app_id(target.url, play_base_url).empty();
  if (!play) return str(verify::page_outcome(fetcher.fetch(target.url, true), target.number));
  records::PageRecord page = sources::fetch_play(fetcher, target.url, play_base_url);
  // A Play record carries no status; an app the store no longer has is gone all the same.
  if (!page.ok && !page.status) {
    // The status is recovered from the reason text: "HTTP 404" becomes 404, while other failures
    // stay without a status.
    for (int gone : {404, 410})
      if (page.reason == fmt::format("HTTP {}", gone)) page.status = gone;
  }
  return str(verify::page_outcome(page, target.number));
}

verify::Result verify_numbers(SQLite::Database& con, const VerifyOptions& options, sources::Fetcher& fetcher,
                              std::string_view run_date) {
  verify::Result result;
  const auto targets =
      verify_targets(con, run_date, std::max(verify::MIN_VERIFY_DAYS, options.days), options.per_run);
  if (targets.empty()) return result;
  util::log_info("010·050 다시 확인 대상: {}개 (번호가 나온 홈페이지·구글플레이를 다시 엶)", targets.size());

  // outcomes[i] belongs to targets[i]. A failed check must therefore still add an entry, or every
  // later outcome would be applied to the wrong number.
  std::vector<std::string> outcomes;
  outcomes.reserve(targets.size());
  for (const auto& t : targets) {
    try {
      outcomes.push_back(check_one(fetcher, t, options.play_base_url));
    } catch (const std::exception& e) {
      util::log_warning("다시 확인 실패 {}: {}", t.company_name, e.what());
      outcomes.push_back(str(verify::UNDECIDED));
    }
  }

  store::Transaction tx(con);
  const std::string day(run_date);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const verify::Target& t = targets[i];
    const std::string& outcome = outcomes[i];
    ++result.checked;
    if (outcome == verify::UNDECIDED) {
      ++result.pending;
      checks::set_undecided(con, t.company_id, t.number, fmt::format("{} {}", verify::UNDECIDED, day));
    } else if (outcome == verify::PRESENT) {
      ++result.kept;
      checks::set_seen(con, t.company_id, t.number, day, verify::PRESENT);
    } else if (t.misses + 1 < verify::MISSES_TO_REMOVE) {
      ++result.missing;
      checks::set_missed(con, t.company_id, t.number, t.misses + 1, fmt::format("{} {}", verify::ABSENT, day),
                         t.last_date);
    } else {
      // The check row goes first, so it is dropped even if the company has gone or no longer holds
      // the number.
      checks::remove(con, t.company_id, t.number);
      // Read afresh because an earlier target in this loop may have removed the same company's
      // other number.
      const auto company = store::read_company(con, t.company_id);
      if (!company) continue;
      const auto [removed, status] =
          calls::remove_numbers(con, *company, {t.number}, day, options.search_min_days);
      // If nothing was taken out, no finding is written and the removal is not counted.
      if (removed.empty()) continue;
      detail::FindingFields f;
      f.reason = verify::removal_reason(t.number, store::status_label(status));
      f.evidence_url = t.url;
      detail::record(con, *company, day, SOURCE_RECHECK, VERDICT_NUMBER_REMOVED, f);
      ++result.removed;
      result.removed_list.emplace_back(company->name, t.number);
      util::log_info("번호 삭제: {} {} (번호가 나온 곳에서 사라짐)", company->name, t.number);
    }
  }
  tx.commit();
  return result;
}

}  // namespace telvane::pipeline
