/*
 * Carries what people filled into a result workbook back into the ledger: call results and
 * wrong-number marks from the call sheet, then decisions from the review sheets. Each row is
 * matched to a company by its id, or for decisions without a numeric id by name and CEO, and each
 * part has its own applier class that writes through the shared connection and tallies into a
 * ReviewCounts. Both sheets are read before the transaction opens, and calls go in before
 * decisions, so a decision sees the company as the calls left it. Nothing lasts until the single
 * commit at the end.
 */
#include "pipeline/review.h"

#include <algorithm>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "analysis/corp.h"
#include "analysis/normalize.h"
#include "analysis/source_type.h"
#include "calls/calls.h"
#include "calls/feedback.h"
#include "pipeline/apply.h"
#include "pipeline/schedule.h"
#include "sheets/result_writer.h"
#include "sheets/review_reader.h"
#include "store/call_records.h"
#include "store/companies.h"
#include "store/paths.h"
#include "store/review_store.h"
#include "store/transaction.h"
#include "util/log.h"
#include "util/utf8.h"

namespace telvane::pipeline {
namespace {

namespace rs = store::review;
using sheets::CallSheetRow;
using sheets::ReviewSheetRow;

constexpr std::string_view kSourcePerson = "사람확인";  // findings written for a person's decision
constexpr std::string_view kConfidenceManual = "상(수동)";
constexpr std::string_view kEvidencePerson = "사람 확인";
constexpr std::string_view kVerdictCorporation = "법인확인";
constexpr std::string_view kVerdictRestored = "복구";
// Serves both as the action word that hold() accepts without a warning and as the verdict stored
// with the finding.
constexpr std::string_view kVerdictHeld = "보류";
constexpr std::string_view kDetailNew = "신규";
constexpr std::string_view kDetailRestored = "폐업 복구";
constexpr std::string_view kCorpReasonPerson = "담당자 확인";

std::string trimmed(std::string_view s) { return std::string(util::trim_space(s)); }

// Cutting from position 0 cannot throw, so a text shorter than the prefix just compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The explicit empty test matters because all_of is true for an empty range; callers convert or
// index the text after this check.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_call_result(std::string_view result) {
  return std::find(calls::RESULTS.begin(), calls::RESULTS.end(), result) != calls::RESULTS.end();
}

// The company a row's id names, unless the row's name says it is another one.
std::optional<store::Company> by_id(SQLite::Database& con, std::string_view id, std::string_view name) {
  // Eighteen digits always fit in 64 bits, while nineteen may not, so the length limit keeps stoll
  // from throwing on an overlong id.
  if (!all_digits(id) || id.size() > 18) return std::nullopt;
  auto company = store::read_company(con, std::stoll(std::string(id)));
  if (!company) return std::nullopt;
  // The id alone is not enough: a row whose name normalizes to something else would write onto the
  // wrong company. A name that normalizes to nothing cannot contradict the id, so the id then
  // decides.
  const std::string name_norm = analysis::norm_name(name);
  if (!name_norm.empty() && name_norm != company->name_norm) {
    util::log_warning(
        "업체번호 {}의 장부 상호는 '{}'인데 결과 파일의 상호는 '{}'입니다. 이 줄은 반영하지 않았습니다.", id,
        company->name, name);
    return std::nullopt;
  }
  return company;
}

// A number typed as bare digits ("01012345678"), which the number finder leaves alone, in
// groups. A spreadsheet also keeps 0212345678 typed into a plain cell as the number 212345678,
// so a missing leading zero is put back. Anything else: "".
std::string grouped_digits(std::string_view cell) {
  // At least 8 characters are guaranteed past this point, which makes the fixed indexes below
  // valid.
  if (!all_digits(cell) || cell.size() < 8 || cell.size() > 11) return {};
  const std::string d = cell[0] == '0' ? std::string(cell) : "0" + std::string(cell);
  // The area prefix is two digits for 02, four for numbers starting 050, otherwise three. So
  // "212345678" becomes "0212345678", splits after 2 and gives "02-1234-5678", while "01012345678"
  // splits after 3 and gives "010-1234-5678".
  const std::size_t prefix = d[1] == '2' ? 2 : (d[1] == '5' && d[2] == '0') ? 4 : 3;
  const std::size_t rest = d.size() - prefix;
  // The middle group must come out as 3 or 4 digits. "15881234" turns into "015881234", leaves 6
  // digits after a three-digit prefix and is therefore refused.
  if (rest != 7 && rest != 8) return {};
  return d.substr(0, prefix) + "-" + d.substr(prefix, rest - 4) + "-" + d.substr(d.size() - 4);
}

std::string sheet_place(const ReviewSheetRow& row) {
  return fmt::format("'{}' 시트 {}행", row.sheet, row.row);
}

// Applies the call sheet's rows. It keeps a reference to the options, which must outlive it. The
// source text is built from the workbook's file name without its folder, and the same text goes
// into the duplicate check and the stored call, so both must keep using source_.
class CallApplier {
 public:
  CallApplier(SQLite::Database& con, const ReviewOptions& options, const std::filesystem::path& workbook)
      : con_(con),
        options_(options),
        source_(fmt::format("결과 파일 {}", store::path_text(workbook.filename()))) {}

  void apply(const std::vector<CallSheetRow>& rows, ReviewCounts& counts) {
    for (const CallSheetRow& row : rows) apply_row(row, counts);
  }

 private:
  void apply_row(const CallSheetRow& row, ReviewCounts& counts) {
    // The company is looked up only when the row has something filled in; otherwise untouched rows
    // could log name-mismatch warnings.
    const bool any = !row.wrong_phone.empty() || !row.wrong_mobile.empty() || !trimmed(row.result).empty();
    const auto company = any ? by_id(con_, row.id, row.name) : std::nullopt;
    if (company) {
      // Wrong-number marks are handled before the call result and independently of it, so they
      // still count when the result is blank or unknown.
      report(*company, row.wrong_phone, row.phone, counts);
      report(*company, row.wrong_mobile, row.mobile, counts);
    }

    const std::string result = trimmed(row.result);
    if (result.empty()) return;
    // The word is checked before the company, so an unknown result is warned about and counted
    // even if the row matches no company.
    if (!is_call_result(result)) {
      util::log_warning("'{}' 시트 {}행의 통화 결과 '{}'은(는) 목록에 없는 말이라 반영하지 않았습니다.",
                        sheets::kFoundSheet, row.row, result);
      counts.add(COUNT_UNKNOWN_RESULT);
      return;
    }
    if (!company) return;
    // The same company, result, memo and source mean the call is already stored, which lets a
    // workbook be applied again without doubling its calls.
    if (rs::has_call(con_, company->id, result, row.memo, source_)) {
      counts.add(COUNT_ALREADY);
      return;
    }
    calls::RecordCallOptions options;
    // The landline column wins when both are filled; the mobile is used only if it is blank.
    options.number = row.phone.empty() ? row.mobile : row.phone;
    options.memo = row.memo;
    options.source = source_;
    options.search_min_days = options_.schedule.search_min_days;
    const calls::CallOutcome outcome = calls::record_call(con_, company->id, result, options);
    counts.add(COUNT_CALLS);
    // From a workbook nobody can be asked, so only "always" queues a bad result's report.
    if (outcome.feedback && options_.feedback == "always" &&
        calls::feedback::queue(con_, company->id, outcome.feedback->number, outcome.feedback->kind,
                               outcome.feedback->info))
      counts.add(COUNT_REPORT_QUEUED);
  }

  // Files one wrong-number mark. A blank mark or a row without that number is skipped uncounted,
  // and a refused report is counted as already applied rather than ending the whole import.
  void report(const store::Company& company, std::string_view kind_cell, const std::string& number,
              ReviewCounts& counts) {
    const std::string kind = trimmed(kind_cell);
    if (kind.empty() || number.empty()) return;
    try {
      calls::feedback::report_wrong(con_, company.id, number, kind, options_.schedule.search_min_days);
      counts.add(COUNT_REPORTED);
    } catch (const calls::feedback::ReportError&) {
      // Typically the workbook was applied before and the number has left the ledger.
      counts.add(COUNT_ALREADY);
    }
    // Runs after a refused report too, so with "never" a report still waiting from earlier is also
    // moved to not sent. The lookup uses the canonical number, or the cell as it stands when it
    // has no canonical form.
    if (options_.feedback == "never") {
      const std::string canonical = analysis::normalize_phone(number);
      rs::move_report_state(con_, company.id, canonical.empty() ? number : canonical,
                            calls::feedback::WAITING, calls::feedback::NOT_SENT);
    }
  }

  SQLite::Database& con_;
  const ReviewOptions& options_;
  const std::string source_;
};

// Applies the review sheets' decisions. Most branches update the company and also record a finding
// under the person source, so the decision stays in the findings as well as in the company's
// status.
class DecisionApplier {
 public:
  DecisionApplier(SQLite::Database& con, const ReviewOptions& options, std::string_view run_date)
      : con_(con), options_(options), run_date_(run_date) {}

  void apply(const std::vector<ReviewSheetRow>& rows, ReviewCounts& counts) {
    for (const ReviewSheetRow& row : rows) apply_row(row, counts);
  }

 private:
  std::optional<store::Company> find(const ReviewSheetRow& row) {
    // A numeric id is final: if it fails or its name disagrees, there is no second try by name.
    // Without one, a CEO is required, since a name alone does not identify a company.
    if (all_digits(row.id)) return by_id(con_, row.id, row.name);
    if (!row.ceo.empty())
      return rs::company_by_name_ceo(con_, analysis::norm_name(row.name), analysis::norm_person(row.ceo));
    return std::nullopt;
  }

  void apply_row(const ReviewSheetRow& row, ReviewCounts& counts) {
    const std::string action = trimmed(row.action);
    if (action.empty()) return;
    const auto company = find(row);
    if (!company) {
      counts.add(COUNT_NOT_FOUND);
      return;
    }
    // The sheet is tested before the action because the corporation sheet has its own choice of
    // words. Elsewhere only the start of the action has to match, so extra text after the word is
    // tolerated, and any other non-blank action ends up in hold().
    if (row.sheet == sheets::kCorpSheet)
      corporation(row, action, *company, counts);
    else if (starts_with(action, COUNT_CONFIRMED))
      confirm(row, *company, counts);
    else if (starts_with(action, COUNT_RESTORED))
      restore(*company, counts);
    else if (starts_with(action, COUNT_EXCLUDED))
      exclude(*company, counts);
    else
      hold(row, action, *company, counts);
  }

  void corporation(const ReviewSheetRow& row, std::string_view action, const store::Company& company,
                   ReviewCounts& counts) {
    if (starts_with(action, analysis::kKindCorporation)) {
      // The company row changes only while it still awaits the corporation check; the finding and
      // the count are added either way.
      if (company.status == store::CompanyStatus::CORP_CHECK)
        rs::set_confirmed_corporation(con_, company.id, analysis::kKindCorporation, kCorpReasonPerson,
                                      kDetailNew, run_date_);
      detail::FindingFields f;
      f.reason = "담당자가 법인으로 확인";
      detail::record(con_, company, run_date_, kSourcePerson, kVerdictCorporation, f);
      counts.add(COUNT_CORPORATION);
    } else if (starts_with(action, COUNT_EXCLUDED)) {
      // This exclusion stores the individual kind and records no finding, unlike exclude() for the
      // other sheets.
      rs::set_excluded(con_, company.id, analysis::kKindIndividual, run_date_);
      counts.add(COUNT_EXCLUDED);
    } else {
      util::log_warning("{}의 처리 '{}'은(는) 법인 또는 제외가 아니라 반영하지 않았습니다.", sheet_place(row),
                        action);
    }
  }

  // A confirmed-number cell as typed: its canonical number, or nullopt when something was typed
  // that holds none.
  static std::optional<std::string> typed_number(const std::string& cell) {
    // The normal number finder goes first, and bare digits are regrouped only when it finds
    // nothing. An empty cell returns an empty string, which confirm() reads as nothing typed, as
    // opposed to nullopt for unreadable text.
    std::string number = analysis::normalize_phone(cell);
    if (number.empty()) number = analysis::normalize_phone(grouped_digits(cell));
    if (number.empty() && !cell.empty()) return std::nullopt;
    return number;
  }

  // Stores a confirmed decision. Typed numbers take precedence, and one unreadable cell rejects
  // the whole row before anything is written.
  void confirm(const ReviewSheetRow& row, const store::Company& company, ReviewCounts& counts) {
    const auto typed_phone = typed_number(row.phone);
    const auto typed_mobile = typed_number(row.mobile);
    if (!typed_phone || !typed_mobile) {
      // Taking the candidate instead would store a number the office just said is not the one.
      util::log_warning(
          "{}의 확정 번호 '{}'에서 전화번호를 읽을 수 없어 반영하지 않았습니다. 번호를 고쳐 다시 반영하세요.",
          sheet_place(row), typed_phone ? row.mobile : row.phone);
      counts.add(COUNT_BAD_NUMBER);
      return;
    }
    std::string phone = *typed_phone;
    std::string mobile = *typed_mobile;
    // The candidates of the newest review finding are used only when both cells are blank. If just
    // one number was typed, the other column stays empty rather than being filled from a
    // candidate.
    if (phone.empty() && mobile.empty()) {
      if (const auto numbers = rs::newest_numbers_with_verdict(con_, company.id, store::REVIEW)) {
        // A candidate may have been reported wrong since it was found, possibly by this same
        // workbook's call part, so known bad numbers are dropped after normalizing.
        const std::set<std::string> bad = store::bad_numbers(con_, company.id);
        phone = analysis::normalize_phone(numbers->phone);
        mobile = analysis::normalize_phone(numbers->mobile);
        if (bad.count(phone)) phone.clear();
        if (bad.count(mobile)) mobile.clear();
      }
    }
    // A lone mobile number in the phone column moves to the mobile column. This has to precede the
    // source lookup, which depends on the column.
    if (!phone.empty() && mobile.empty() && analysis::is_mobile(phone)) std::swap(phone, mobile);
    const auto [phone_src, mobile_src] = detail::review_src(con_, company, phone, mobile);
    // Confirming a company with no usable number is allowed: it becomes PARTIAL instead of FOUND
    // and still counts as confirmed.
    const store::CompanyStatus status =
        phone.empty() && mobile.empty() ? store::CompanyStatus::PARTIAL : store::CompanyStatus::FOUND;

    detail::NewValues v;
    v.status = status;
    v.confidence = kConfidenceManual;
    v.phone = phone;
    v.mobile = mobile;
    v.homepage = row.homepage;
    v.evidence_url = kEvidencePerson;
    v.phone_src = phone_src;
    v.mobile_src = mobile_src;
    detail::apply_values(con_, options_.schedule, company, run_date_, v);
    // A person's word stands even where the values alone would have kept a higher status.
    rs::set_status_and_next_check(con_, company.id, status,
                                  next_check_date(options_.schedule, company.first_seen, status, run_date_));

    detail::FindingFields f;
    f.confidence = kConfidenceManual;
    f.phone = phone;
    f.mobile = mobile;
    f.homepage = row.homepage;
    f.evidence_url = kEvidencePerson;
    f.reason = "담당자가 직접 확인";
    f.phone_src = phone_src;
    f.mobile_src = mobile_src;
    detail::record(con_, company, run_date_, kSourcePerson, store::status_label(status), f);
    counts.add(COUNT_CONFIRMED);
  }

  // Brings back a company excluded as closed. Numbers still on the company decide between FOUND
  // and UNFOUND, but the next check is scheduled as for UNFOUND in both cases.
  void restore(const store::Company& company, ReviewCounts& counts) {
    const store::CompanyStatus status = company.phone.empty() && company.mobile.empty()
                                            ? store::CompanyStatus::UNFOUND
                                            : store::CompanyStatus::FOUND;
    rs::set_restored(
        con_, company.id, status, BIZ_STATE_RESTORED,
        next_check_date(options_.schedule, company.first_seen, store::CompanyStatus::UNFOUND, run_date_),
        kDetailRestored, run_date_);
    detail::FindingFields f;
    f.reason = "담당자가 폐업 제외를 복구";
    detail::record(con_, company, run_date_, kSourcePerson, kVerdictRestored, f);
    counts.add(COUNT_RESTORED);
  }

  void exclude(const store::Company& company, ReviewCounts& counts) {
    rs::set_excluded(con_, company.id, {}, run_date_);
    detail::FindingFields f;
    f.reason = "담당자가 제외";
    detail::record(con_, company, run_date_, kSourcePerson, store::EXCLUDED, f);
    counts.add(COUNT_EXCLUDED);
  }

  // Handles the hold word and every unrecognized action. Only a company in REVIEW drops to
  // UNFOUND; any other status is kept, though the finding and count are still added.
  void hold(const ReviewSheetRow& row, std::string_view action, const store::Company& company,
            ReviewCounts& counts) {
    if (action != kVerdictHeld)
      util::log_warning("{}의 처리 '{}'은(는) 확보·제외·복구가 아니라 보류로 처리했습니다.", sheet_place(row),
                        action);
    if (company.status == store::CompanyStatus::REVIEW)
      rs::set_status(con_, company.id, store::CompanyStatus::UNFOUND, run_date_);
    detail::FindingFields f;
    f.reason = "담당자가 보류";
    detail::record(con_, company, run_date_, kSourcePerson, kVerdictHeld, f);
    counts.add(COUNT_HELD);
  }

  SQLite::Database& con_;
  const ReviewOptions& options_;
  const std::string run_date_;
};

// The call part's labels, in their fixed order, after the decision labels.
constexpr std::string_view kCallLabels[] = {COUNT_CALLS, COUNT_ALREADY, COUNT_UNKNOWN_RESULT, COUNT_REPORTED,
                                            COUNT_REPORT_QUEUED};

}  // namespace

// A new label goes to the end, so the order of first use is the order text() prints. Adding 0 is
// meaningful: it reserves a place and makes the label show up.
void ReviewCounts::add(std::string_view label, int n) {
  for (auto& [name, count] : items_)
    if (name == label) {
      count += n;
      return;
    }
  items_.emplace_back(std::string(label), n);
}

// Returns 0 both for a label that was never added and for one that stands at zero.
int ReviewCounts::get(std::string_view label) const {
  for (const auto& [name, count] : items_)
    if (name == label) return count;
  return 0;
}

// Joins the labels in stored order, zeros included, for example "A 2, B 0"; with no labels the
// text is empty.
std::string ReviewCounts::text() const {
  std::string out;
  for (const auto& [name, count] : items_) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{} {}", name, count);
  }
  return out;
}

// Applies just the call sheet. Reading comes before the transaction, so a read error leaves the
// ledger untouched.
ReviewCounts apply_calls_from_file(SQLite::Database& con, const ReviewOptions& options,
                                   const std::filesystem::path& workbook) {
  const std::vector<CallSheetRow> rows = sheets::read_call_sheet(workbook);
  ReviewCounts counts;
  store::Transaction tx(con);
  CallApplier(con, options, workbook).apply(rows, counts);
  tx.commit();
  return counts;
}

ReviewCounts apply_review(SQLite::Database& con, const ReviewOptions& options,
                          const std::filesystem::path& workbook, std::string_view run_date) {
  // Both parts are read before anything is written: a file that cannot be read changes nothing.
  const std::vector<CallSheetRow> call_rows = sheets::read_call_sheet(workbook);
  std::vector<ReviewSheetRow> decision_rows;
  // A refused review sheet is kept instead of thrown at once, because the call part may still be
  // worth storing.
  std::optional<sheets::ReviewSheetError> refusal;
  try {
    decision_rows = sheets::read_review_sheet(workbook);
  } catch (const sheets::ReviewSheetError& e) {
    refusal = e;
  }

  store::Transaction tx(con);
  ReviewCounts call_counts;
  // Calls are tallied separately so that the decision labels can come first in the final counts
  // and the refusal test below can look at calls alone.
  CallApplier(con, options, workbook).apply(call_rows, call_counts);

  ReviewCounts counts;
  // These five labels are listed even at zero; other decision labels, such as the one for
  // unreadable numbers, appear at the end once they occur.
  for (const std::string_view label :
       {COUNT_CONFIRMED, COUNT_EXCLUDED, COUNT_HELD, COUNT_RESTORED, COUNT_NOT_FOUND})
    counts.add(label, 0);
  // Only labels in kCallLabels are carried over, so a new count in CallApplier must be listed
  // there too or it disappears from the summary.
  for (const std::string_view label : kCallLabels)
    if (const int n = call_counts.get(label)) counts.add(label, n);

  if (refusal) {
    // Calls already stored count as success here: 0 new, 3 already and 0 reported make 3, so the
    // call part is committed. A sheet with only unknown results sums to 0 and the refusal is
    // thrown.
    if (call_counts.get(COUNT_CALLS) + call_counts.get(COUNT_ALREADY) + call_counts.get(COUNT_REPORTED) == 0)
      throw *refusal;  // nothing of the call part stays
    util::log_warning("{} 통화 결과만 반영하고 처리 칸은 반영하지 않았습니다.", refusal->what());
    tx.commit();
    return counts;
  }
  DecisionApplier(con, options, run_date).apply(decision_rows, counts);
  tx.commit();
  return counts;
}

namespace detail {

// Finds the source type for each number, looking in the column it is stored in. An empty number
// has no source, and a number no earlier source is found for is marked as manually entered.
std::pair<std::string, std::string> review_src(SQLite::Database& con, const store::Company& company,
                                               std::string_view phone, std::string_view mobile) {
  auto source = [&](std::string_view number, bool mobile_column) -> std::string {
    if (number.empty()) return {};
    std::string found = rs::newest_source_of(con, company.id, number, mobile_column);
    return found.empty() ? std::string(analysis::source_type::MANUAL) : found;
  };
  return {source(phone, false), source(mobile, true)};
}

}  // namespace detail

}  // namespace telvane::pipeline
