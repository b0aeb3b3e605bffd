/*
 * Records what came of a phone call, carries the consequences into the ledger, and prepares what a
 * caller reads: the call list, the source card, the script and two CSV files. record_call checks
 * its input, then inside one transaction stores the call, sets the company's latest result and,
 * for a refusal or a bad number, goes on to do-not-call or remove_numbers. number_info and
 * CardReader trace where a number came from by combining the company row with the newest finding
 * for that number. Database access goes through the store functions, on the connection the caller
 * passes in.
 */
#include "calls/calls.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/normalize.h"
#include "analysis/privacy.h"
#include "sheets/csv.h"
#include "store/call_records.h"
#include "store/companies.h"
#include "store/findings.h"
#include "store/transaction.h"
#include "util/clock.h"
#include "util/dates.h"

namespace telvane::calls {

// script_text fills the slots in braces by exact text, so a slot renamed here must be renamed
// there too.
const std::string_view DEFAULT_SCRIPT =
    "안녕하세요, {내회사} {담당자}입니다. 귀사 {출처}에 안내된 {번호}{안심} 번호를 보고 연락드렸습니다. "
    "{용건} "
    "혹시 앞으로 이런 연락을 원하지 않으시면 말씀해 주세요. 다시 연락드리지 않겠습니다.";

// export_crm writes its cells by position in this order and leaves out 대표자 by comparing this exact
// text. A column added, moved or renamed here needs the matching change there.
const std::vector<std::string> CRM_HEADERS = {
    "회사명",         "대표자", "대표전화",  "휴대폰",      "홈페이지", "주소", "업종",    "번호 출처",
    "번호가 나온 곳", "확인일", "통화 결과", "마지막 통화", "재통화일", "메모", "업체번호"};
const std::vector<std::string> CALL_LOG_HEADERS = {"통화 시각", "회사명",   "건 번호",   "통화 결과",
                                                   "메모",      "재통화일", "기록한 곳", "업체번호"};

namespace {

using store::read_company;

constexpr int kCardCalls = 20;

std::tm local_tm(std::chrono::system_clock::time_point t) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  return util::local_time(tt);
}

bool is_result(std::string_view result) {
  return std::find(RESULTS.begin(), RESULTS.end(), result) != RESULTS.end();
}

bool is_bad(std::string_view result) {
  return std::find(BAD_RESULTS.begin(), BAD_RESULTS.end(), result) != BAD_RESULTS.end();
}

std::string first_of(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

// Source cards, with their lookups prepared once and reused across the companies of a CRM export.
class CardReader {
 public:
  explicit CardReader(SQLite::Database& con) : findings_(con), calls_(con, kCardCalls) {}

  Card build(const store::Company& c) {
    Card card;
    card.id = c.id;
    card.name = c.name;
    card.ceo = c.ceo;
    card.address = c.address;
    card.business = c.business;
    card.homepage = c.homepage;
    card.status = c.status;
    card.confidence = c.confidence;
    card.call_result = c.call_result;
    card.next_call = c.next_call;
    card.dnc = c.dnc;
    // Phone comes before mobile and an empty column gives no entry, so a card holds at most two
    // numbers.
    if (!c.phone.empty()) card.numbers.push_back(entry(c, false));
    if (!c.mobile.empty()) card.numbers.push_back(entry(c, true));
    card.calls = calls_.of(c.id);
    return card;
  }

 private:
  // Merges the company row with the finding, with different preferences: the source type comes
  // from the company's own column first, while evidence, date and confidence come from the finding
  // first. The url, snippet and rule version have no fallback and stay empty when no finding holds
  // the number.
  CardNumber entry(const store::Company& c, bool mobile) {
    const std::string& number = mobile ? c.mobile : c.phone;
    const store::NumberFinding f =
        (mobile ? findings_.as_mobile(c.id, number) : findings_.as_phone(c.id, number))
            .value_or(store::NumberFinding{});
    CardNumber n;
    n.kind = mobile ? "휴대폰" : "대표전화";
    n.number = number;
    n.src = first_of(mobile ? c.mobile_src : c.phone_src, mobile ? f.mobile_src : f.phone_src);
    n.url = f.snippet_url;
    n.snippet = f.snippet;
    n.evidence_url = first_of(f.evidence_url, c.evidence_url);
    n.seen = first_of(f.run_date, c.found_at);
    n.confidence = first_of(f.confidence, c.confidence);
    n.rule_version = f.rule_version;
    return n;
  }

  store::NewestNumberFinding findings_;
  store::RecentCalls calls_;
};

bool parse_date(std::string_view date, std::chrono::year_month_day& out) {
  int y = 0;
  unsigned m = 0, d = 0;
  const std::string s(date);
  // sscanf alone would let 2026-02-30 through; ok() below rejects it. Text after the day is
  // ignored, so a date followed by a time parses as well.
  if (std::sscanf(s.c_str(), "%d-%u-%u", &y, &m, &d) != 3) return false;
  out = std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  return out.ok();
}

std::string format_date(const std::chrono::year_month_day& ymd) {
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

}  // namespace

namespace detail {

std::string_view source_phrase(std::string_view source_type) {
  static constexpr std::pair<std::string_view, std::string_view> kPhrases[] = {
      {"홈페이지", "홈페이지"},
      {"구글플레이", "구글 플레이 앱 정보"},
      {"공공데이터", "통신판매업 신고 정보"},
      {"검색결과", "인터넷 검색 결과"},
      {"기업정보사이트", "기업정보 사이트"},
      {"기타사이트", "인터넷에 공개된 정보"},
      {"사람확인", "공개된 연락처"},
  };
  for (const auto& [type, phrase] : kPhrases)
    if (type == source_type) return phrase;
  return "공개된 정보";
}

}  // namespace detail

std::string next_weekday(std::string_view date) {
  std::chrono::year_month_day ymd;
  if (!parse_date(date, ymd)) throw std::invalid_argument("날짜 형식이 아닙니다: " + std::string(date));
  std::chrono::sys_days d{ymd};
  // The step comes before the test, so the given day itself is never the answer: Friday 2026-11-06
  // moves past Saturday and Sunday to 2026-11-09. Public holidays are not taken into account.
  do {
    d += std::chrono::days(1);
  } while (std::chrono::weekday{d} == std::chrono::Saturday ||
           std::chrono::weekday{d} == std::chrono::Sunday);
  return format_date(std::chrono::year_month_day{d});
}

NumberInfo number_info(SQLite::Database& con, const store::Company& company, std::string_view number) {
  const std::optional<store::NumberFinding> newest = store::newest_finding_with(con, company.id, number);
  const store::NumberFinding f = newest.value_or(store::NumberFinding{});

  NumberInfo info;
  // The company's own columns decide first, phone before mobile if both hold the number. The empty
  // test is needed because an empty number would equal an empty column.
  if (!number.empty() && number == company.phone)
    info.source_type = company.phone_src;
  else if (!number.empty() && number == company.mobile)
    info.source_type = company.mobile_src;
  // Reached for a number the company doesn't hold, or holds without a source. The finding then
  // supplies it, from whichever of its two columns holds the number.
  if (info.source_type.empty() && newest) info.source_type = f.phone == number ? f.phone_src : f.mobile_src;
  info.confidence = first_of(f.confidence, company.confidence);
  info.rule_version = f.rule_version;
  info.url = f.snippet_url;
  info.seen = first_of(f.run_date, company.found_at);
  return info;
}

std::pair<std::vector<std::string>, store::CompanyStatus> remove_numbers(
    SQLite::Database& con, const store::Company& company, const std::vector<std::string>& targets,
    std::string_view today, int search_min_days) {
  // An empty column never counts as targeted, even if targets contains an empty string.
  auto targeted = [&](const std::string& n) {
    return !n.empty() && std::find(targets.begin(), targets.end(), n) != targets.end();
  };
  const bool drop_phone = targeted(company.phone);
  const bool drop_mobile = targeted(company.mobile);
  std::vector<std::string> removed;
  if (drop_phone) removed.push_back(company.phone);
  if (drop_mobile) removed.push_back(company.mobile);
  const std::string phone = drop_phone ? std::string() : company.phone;
  const std::string mobile = drop_mobile ? std::string() : company.mobile;

  store::CompanyStatus status = company.status;
  // The status changes only when this call removed the last number; a company that had none before
  // keeps its status. A known homepage leaves it PARTIAL. The date passed on is at least 14 days
  // ahead: search_min_days of 7 gives 14 days, 30 gives 30.
  if (!removed.empty() && phone.empty() && mobile.empty()) {
    status = company.homepage.empty() ? store::CompanyStatus::UNFOUND : store::CompanyStatus::PARTIAL;
    store::drop_contact_status(con, company.id, status, util::add_days(today, std::max(14, search_min_days)));
  }
  // Only a column emptied here loses its source; the other keeps whatever it holds.
  store::set_numbers(con, company.id, phone, mobile, drop_phone, drop_mobile);
  return {std::move(removed), status};
}

CallOutcome record_call(SQLite::Database& con, std::int64_t company_id, std::string_view result,
                        const RecordCallOptions& options) {
  // This check and the company lookup both come before the transaction, so a CallError leaves the
  // ledger untouched.
  if (!is_result(result))
    throw CallError(fmt::format("통화 결과는 {} 중 하나여야 합니다: {}", fmt::join(RESULTS, ", "), result));

  // The time is taken once, and both today and called_at come from it, so date and minute agree
  // even around midnight.
  const std::tm tm = local_tm(options.at ? *options.at : util::clock().wall_now());
  const std::string today = fmt::format("{:04d}-{:02d}-{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  const std::string called_at = fmt::format("{} {:02d}:{:02d}", today, tm.tm_hour, tm.tm_min);

  const auto company = read_company(con, company_id);
  if (!company) throw CallError(fmt::format("업체번호 {}가 장부에 없습니다", company_id));

  // The dialled number is normalised because it is compared with the company's stored numbers
  // further down. If nothing is left of it, the phone, or else the mobile, is taken as the number
  // dialled.
  std::string number = analysis::normalize_phone(options.number);
  if (number.empty()) number = first_of(company->phone, company->mobile);

  std::string next_call = options.next_call;
  // Only an unanswered call gets a date by itself; a date given by the caller is kept whatever the
  // result.
  if (result == NO_ANSWER && next_call.empty()) next_call = next_weekday(today);

  // The writes from here to commit belong together: the call, the company's latest result and the
  // consequences. company remains the copy read before them, which remove_numbers needs to see
  // what was stored.
  store::Transaction tx(con);
  store::add_call(
      con, {0, company_id, called_at, number, std::string(result), options.memo, next_call, options.source});
  store::set_call_result(con, company_id, result, called_at, next_call, today);

  CallOutcome out;
  out.result = std::string(result);
  out.status = company->status;

  if (result == REFUSED) {
    // A refusal applies to the company, not to one number, so both stored numbers are reported as
    // removed, whichever was dialled.
    store::mark_do_not_call(con, company_id, today, fmt::format("연락 거부 ({})", today));
    if (!company->phone.empty()) out.removed.push_back(company->phone);
    if (!company->mobile.empty()) out.removed.push_back(company->mobile);
    out.status = store::CompanyStatus::EXCLUDED;
  } else if (is_bad(result)) {
    std::vector<std::string> targets;
    if (!number.empty()) {
      // number_info runs before the number is marked bad and taken out, so the report describes it
      // as it stood during the call. A dialled number the company doesn't hold is still recorded
      // as bad, but remove_numbers then finds nothing to remove and the status stays.
      out.feedback = CallFeedback{number_info(con, *company, number), std::string(result), number};
      store::add_bad_number(con, company_id, number, result, today);
      targets.push_back(number);
    }
    auto [removed, status] = remove_numbers(con, *company, targets, today, options.search_min_days);
    out.removed = std::move(removed);
    out.status = status;
  }
  tx.commit();
  return out;
}

std::string script_text(std::string_view tmpl, std::string_view my_company, std::string_view my_name,
                        std::string_view number, std::string_view source_type, std::string_view purpose) {
  std::string text(tmpl.empty() ? DEFAULT_SCRIPT : tmpl);
  auto replace_all = [&text](std::string_view key, std::string_view value) {
    std::size_t pos = 0;
    while ((pos = text.find(key, pos)) != std::string::npos) {
      text.replace(pos, key.size(), value);
      // Searching on after the inserted value keeps a value that contains its own slot from being
      // replaced without end.
      pos += value.size();
    }
  };
  replace_all("{내회사}", my_company.empty() ? std::string_view("(내 회사명)") : my_company);
  replace_all("{담당자}", my_name.empty() ? std::string_view("(담당자)") : my_name);
  replace_all("{출처}", detail::source_phrase(source_type));
  replace_all("{번호}", number);
  replace_all("{안심}", analysis::is_050(number) ? std::string_view("(안심번호)") : std::string_view());
  replace_all("{용건}", purpose);

  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // Keeps the first of two neighbouring spaces and steps over the second. With the default
    // script this closes the gap that an empty purpose leaves between two sentences.
    if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ') ++i;
  }
  const auto b = out.find_first_not_of(' ');
  // A text of nothing but spaces ends here as empty; without the test substr would be given npos
  // and throw.
  if (b == std::string::npos) return {};
  return out.substr(b, out.find_last_not_of(' ') - b + 1);
}

Card card(SQLite::Database& con, std::int64_t company_id) {
  const auto company = read_company(con, company_id);
  if (!company) return {};
  CardReader reader(con);
  return reader.build(*company);
}

std::vector<CallListRow> call_list(SQLite::Database& con, std::string_view view, std::string_view today,
                                   std::string_view name_filter) {
  const std::string day = today.empty() ? util::today() : std::string(today);
  // Stays in force for 전체 and for a view name that matches none of the tests below.
  store::CallView which = store::CallView::all;
  if (view == VIEW_UNCALLED)
    which = store::CallView::uncalled;
  else if (view == VIEW_CALL_BACK_TODAY)
    which = store::CallView::call_back_due;
  else if (view == VIEW_NO_ANSWER)
    which = store::CallView::no_answer;
  else if (view == VIEW_CALLED)
    which = store::CallView::called;
  std::vector<CallListRow> out;
  for (const store::Company& c : store::call_list_companies(con, which, day, name_filter)) {
    CallListRow r;
    r.id = c.id;
    r.name = c.name;
    // A row shows one number, phone before mobile, with the source from the same column.
    // record_call prefers them in the same order when no number is given.
    if (!c.phone.empty()) {
      r.number = c.phone;
      r.src = c.phone_src;
    } else {
      r.number = c.mobile;
      r.src = c.mobile_src;
    }
    r.call_result = c.call_result;
    r.next_call = c.next_call;
    r.found_at = c.found_at;
    out.push_back(std::move(r));
  }
  return out;
}

std::size_t export_crm(SQLite::Database& con, const std::filesystem::path& path, bool show_ceo) {
  sheets::CsvRow header;
  for (const auto& h : CRM_HEADERS)
    if (show_ceo || h != "대표자") header.push_back(h);
  sheets::CsvWriter out(path);
  out.write_row(header);

  CardReader reader(con);
  std::size_t n = 0;
  store::for_each_callable(con, [&](const store::Company& c) {
    const Card cd = reader.build(c);
    std::string sources, urls, seen;
    for (const auto& num : cd.numbers) {
      if (!sources.empty()) sources += " / ";
      sources += num.kind + ": " + (num.src.empty() ? std::string("미분류") : num.src);
      if (!num.url.empty()) {
        if (!urls.empty()) urls += " , ";
        urls += num.url;
      }
      // Comparing as text finds the later date because year, month and day stand in that order.
      // The cell gets the latest date among the company's numbers.
      if (!num.seen.empty() && num.seen > seen) seen = num.seen;
    }
    // Calls come newest first, so this is the memo of the latest call, and it stays blank if that
    // call had none, even when older calls did.
    const std::string memo = cd.calls.empty() ? std::string() : cd.calls.front().memo;
    sheets::CsvRow row = {c.name};
    if (show_ceo) row.push_back(c.ceo);
    // The order must follow CRM_HEADERS; 대표자 was added above under the same flag that keeps it in
    // the header. Pointers save copying the strings, which all outlive the loop.
    for (const std::string* v : std::initializer_list<const std::string*>{
             &c.phone, &c.mobile, &c.homepage, &c.address, &c.business, &sources, &urls, &seen,
             &c.call_result, &c.call_at, &c.next_call, &memo})
      row.push_back(*v);
    row.push_back(std::to_string(c.id));
    out.write_row(row);
    ++n;
  });
  out.close();
  return n;
}

std::size_t export_calls(SQLite::Database& con, const std::filesystem::path& path) {
  sheets::CsvWriter out(path);
  out.write_row(CALL_LOG_HEADERS);
  std::size_t n = 0;
  store::for_each_logged_call(con, [&](const store::LoggedCall& l) {
    const store::CallRecord& k = l.call;
    // Cells follow CALL_LOG_HEADERS by position. The count covers calls only, not the header row.
    out.write_row({k.called_at, l.name, k.phone, k.result, k.memo, k.next_call, k.source,
                   std::to_string(k.company_id)});
    ++n;
  });
  out.close();
  return n;
}

}  // namespace telvane::calls
