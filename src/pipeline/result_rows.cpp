/*
 * Builds the rows of the result sheets from the ledger: found companies, review cases, closed
 * companies, corporation checks, the check list and the full export. Each builder reads findings
 * or companies through the store, shapes them into sheet rows and fixes their order where the
 * sheet needs one. daily_rows collects the found companies first, because they are then left out
 * of the review rows. The source of a stored number is worked out in the same steps for a single
 * company and for the export, which differ only in where the finding comes from. Nothing here
 * writes to the ledger.
 */
#include "pipeline/result_rows.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "analysis/source_type.h"
#include "pipeline/apply.h"
#include "sources/play.h"
#include "store/companies.h"
#include "store/export_rows.h"
#include "store/findings.h"
#include "util/text_util.h"

namespace telvane::pipeline {

namespace {

using json = nlohmann::json;

using util::lower_ascii;

// The lines of a multi-line URL field, trimmed, empty ones left out.
std::vector<std::string> split_lines(std::string_view text) {
  // Splits at each single break character, so "a\r\nb" yields "a", an empty piece and "b"; the
  // empty piece is dropped below, which is why the pair needs no special case.
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(line);
    // When no break is left, end is the text size, so start moves one past it and the loop ends.
    start = end + 1;
  }
  return out;
}

// Line breaks become " , " so several URLs read on one line.
std::string one_line(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // Skips the second half of a "\r\n" pair, which would otherwise give two separators for one
      // break.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += " , ";
    } else if (text[i] == '\n') {
      out += " , ";
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string json_text(const json& obj, const char* key) {
  auto it = obj.find(key);
  // A missing key and a value of another type, null included, both read as empty, so callers need
  // no check of their own on saved JSON.
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool json_true(const json& obj, const char* key) {
  auto it = obj.find(key);
  // Only a real boolean true counts; 1 or "true" does not.
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

std::string phone_with_suffix(std::string_view phone) { return sheets::detail::phone_cell(phone); }

// Names a source only for a number that is present. With both the result reads "대표: A / 휴대폰: B",
// with one of them just its own part, with neither it is empty.
std::string src_label(const store::DayFinding& f) {
  std::string out;
  if (!f.phone.empty() && !f.phone_src.empty()) out = "대표: " + f.phone_src;
  if (!f.mobile.empty() && !f.mobile_src.empty()) {
    if (!out.empty()) out += " / ";
    out += "휴대폰: " + f.mobile_src;
  }
  return out;
}

// The last step of the saved source type: a guess from the first URL there is (for the mobile
// the company's mobile_url, then the finding's evidence, then the company's) with the company's
// homepage and the finding's reason and source.
std::string_view guess_saved_src(bool mobile, std::string_view mobile_url, std::string_view finding_evidence,
                                 std::string_view company_evidence, std::string_view homepage,
                                 std::string_view finding_reason, std::string_view finding_source) {
  std::string_view url;
  if (mobile && !mobile_url.empty())
    url = mobile_url;
  else if (!finding_evidence.empty())
    url = finding_evidence;
  else
    url = company_evidence;
  return analysis::guess_saved(url, homepage, finding_reason, finding_source);
}

// The source type behind saved_src.
class SavedSource {
 public:
  explicit SavedSource(SQLite::Database& con) : findings_(con) {}

  // Goes from the surest answer to the weakest: the source stored with the company, then that of
  // the newest finding which brought this very number, then a guess from the addresses. Without a
  // number there is no source at all.
  std::string get(const store::Company& r, bool mobile) {
    const std::string& number = mobile ? r.mobile : r.phone;
    if (number.empty()) return {};
    const std::string& own = mobile ? r.mobile_src : r.phone_src;
    if (!own.empty()) return own;

    std::string f_evidence, f_reason, f_source;
    if (auto f = mobile ? findings_.as_mobile(r.id, number) : findings_.as_phone(r.id, number)) {
      const std::string& src = mobile ? f->mobile_src : f->phone_src;
      if (!src.empty()) return src;
      // The finding names no source, but its address and reason still feed the guess. Without a
      // finding these stay empty and the company's own evidence address is used.
      f_evidence = f->evidence_url;
      f_reason = f->reason;
      f_source = f->source;
    }
    return std::string(
        guess_saved_src(mobile, r.mobile_url, f_evidence, r.evidence_url, r.homepage, f_reason, f_source));
  }

 private:
  store::NewestNumberFinding findings_;
};

// saved_src for an export row, whose query brought the newest finding behind each stored
// number along: the same steps without a lookup of its own.
std::string_view export_saved_src(const store::ExportCompany& c, bool mobile) {
  // Must stay in step with SavedSource::get; a rule changed in only one of them would make the
  // export disagree with the other sheets.
  const std::string_view number = mobile ? c.mobile : c.phone;
  if (number.empty()) return {};
  const std::string_view own = mobile ? c.mobile_src : c.phone_src;
  if (!own.empty()) return own;
  const store::ExportNumberFinding& f = mobile ? c.mobile_finding : c.phone_finding;
  // A finding that was not found or has no source falls through to the guess, like in the lookup
  // above.
  if (f.found && !f.src.empty()) return f.src;
  return guess_saved_src(mobile, c.mobile_url, f.evidence_url, c.evidence_url, c.homepage, f.reason,
                         f.source);
}

}  // namespace

namespace detail {

std::string list_name(std::string_view source_file) {
  // The ending is compared in lower case but cut from the original text, so "Seoul.XLSX" gives
  // "Seoul". Only one ending is removed, and a name without one comes back whole.
  const std::string lower = lower_ascii(source_file);
  for (std::string_view ext : {".xlsx", ".xlsm", ".xls"}) {
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0)
      return std::string(source_file.substr(0, source_file.size() - ext.size()));
  }
  return std::string(source_file);
}

// Builds the cell a person reads to decide: first the values of the finding itself, then the
// register's proposal, then Google Play pages and pages that could not be read. Empty parts leave
// no line behind.
std::string review_candidates(const ReviewFinding& f) {
  std::vector<std::string> lines;
  // The source in brackets is added only when there is one, as for the homepage, which is passed
  // without.
  auto value_line = [&](const char* label, const std::string& shown, const std::string& src) {
    std::string line = std::string(label) + ": " + shown;
    if (!src.empty()) line += " (" + src + ")";
    lines.push_back(std::move(line));
  };
  if (!f.phone.empty()) value_line("전화", phone_with_suffix(f.phone), f.phone_src);
  if (!f.mobile.empty()) value_line("휴대폰", f.mobile, f.mobile_src);
  if (!f.homepage.empty()) value_line("홈페이지", f.homepage, {});
  if (!f.snippet_url.empty()) lines.push_back("번호가 나온 곳: " + one_line(f.snippet_url));
  if (!f.snippet.empty()) lines.push_back("번호가 나온 부분: " + f.snippet);
  if (!f.evidence_url.empty()) lines.push_back("본인 확인 근거: " + f.evidence_url);

  // Parsing without exceptions: empty or broken text gives a discarded value, which is not an
  // object and is replaced by an empty one, so the lookups below simply find nothing.
  json cand = json::parse(f.candidates, nullptr, false);
  if (!cand.is_object()) cand = json::object();

  const std::string pub_phone = json_text(cand, "phone");
  const std::string pub_home = json_text(cand, "homepage");
  // An address alone does not make a line; it is shown only beside a phone or a homepage.
  if (!pub_phone.empty() || !pub_home.empty()) {
    std::string line = "공공데이터 후보: ";
    bool first = true;
    for (const std::string& v : {pub_phone, pub_home, json_text(cand, "address")}) {
      if (v.empty()) continue;
      // Skipped values must not leave a comma, so the separator depends on what was written and
      // not on the position: phone empty, homepage "h" and address "a" give "h, a".
      if (!first) line += ", ";
      line += v;
      first = false;
    }
    lines.push_back(std::move(line));
  }

  auto pages_it = cand.find("pages");
  if (pages_it != cand.end() && pages_it->is_array()) {
    // These addresses already stand in the line about where the number came from, so the Play
    // lines below leave them out.
    const std::vector<std::string> snippet_urls = split_lines(f.snippet_url);
    std::set<std::string> shown;
    int play_lines = 0;
    for (const json& page : *pages_it) {
      // The limit counts lines written, not pages seen, so a Play page far down the list can still
      // appear.
      if (play_lines >= 3) break;
      if (!page.is_object() || !json_true(page, "ok")) continue;
      const std::string url = json_text(page, "url");
      // A page counts as a Play page by its saved flag or, when that is not set, by an app id
      // found in its address.
      if (!json_true(page, "play") && sources::play_app_id(url).empty()) continue;
      if (std::find(snippet_urls.begin(), snippet_urls.end(), url) != snippet_urls.end()) continue;
      // The same address saved twice is listed once and uses up only one of the three lines.
      if (!shown.insert(url).second) continue;
      std::string line = "구글 플레이: " + url;
      const std::string dev = json_text(page, "dev");
      if (!dev.empty()) line += " (개발자: " + dev + ")";
      lines.push_back(std::move(line));
      ++play_lines;
    }
    std::size_t n = 0;
    for (const json& page : *pages_it) {
      // Unlike above, this limit counts pages looked at: only the first three are considered, and
      // a readable one among them uses up a place. A failed fourth page is never mentioned.
      if (n++ >= 3) break;
      if (!page.is_object()) continue;
      // A page that was fetched but shows its content only through JavaScript is listed too, as
      // its text could not be used.
      if (json_true(page, "ok") && !json_true(page, "js_only")) continue;
      std::string reason = json_text(page, "reason");
      // A page without a saved reason is shown as a JavaScript page.
      if (reason.empty()) reason = "자바스크립트";
      lines.push_back("열람 실패/JS: " + json_text(page, "url") + " (" + reason + ")");
    }
  }

  return fmt::format("{}", fmt::join(lines, "\n"));
}

// The number beside the label is the position used to sort the check list: 0 for found companies
// up to 4 for those still open.
std::pair<std::string_view, int> check_result(std::string_view verdict) {
  // A finding's verdict is a status word (in older ledgers possibly its English name) or another
  // verdict word.
  if (const auto status = store::status_of_word(verdict)) {
    if (*status == store::CompanyStatus::FOUND) return {"확보", 0};
    if (*status == store::CompanyStatus::PARTIAL) return {"일부확보(홈페이지·이메일)", 1};
    if (*status == store::CompanyStatus::REVIEW) return {"사람확인", 2};
  }
  if (verdict == "폐업") return {"폐업 제외", 3};
  // Also takes status words not handled above, so an unknown verdict sorts last instead of
  // failing.
  return {"미확보 (다음 정기 재검색 때 다시 찾음)", 4};
}

}  // namespace detail

std::int64_t max_finding_id(SQLite::Database& con) { return store::max_finding_id(con); }

// Returns the found rows and the review rows of a run. Found rows keep the order of the query;
// review rows are cut to one for each company and sorted here.
std::pair<std::vector<sheets::FoundRow>, std::vector<sheets::ReviewRow>> daily_rows(
    SQLite::Database& con, std::string_view run_date, std::int64_t since_id, std::string_view from_date) {
  std::vector<sheets::FoundRow> found;
  std::set<std::int64_t> found_ids;
  {
    for (const store::DayFinding& f : store::found_findings(con, run_date, since_id, from_date)) {
      sheets::FoundRow r;
      r.id = f.company_id;
      r.name = f.name;
      r.ceo = f.ceo;
      r.business = f.business;
      r.address = f.address;
      r.status = f.verdict;
      r.phone = f.phone;
      r.mobile = f.mobile;
      r.homepage = f.homepage;
      r.confidence = f.confidence;
      r.src = src_label(f);
      r.snippet = f.snippet;
      r.snippet_url = f.snippet_url;
      r.evidence_url = f.evidence_url;
      r.reason = f.reason;
      // A finding without its own date is shown under the date asked for.
      r.date = f.run_date.empty() ? std::string(run_date) : f.run_date;
      r.list = detail::list_name(f.source_file);
      r.source = f.source;
      // Remembered for the review part below, which skips these companies.
      found_ids.insert(r.id);
      found.push_back(std::move(r));
    }
  }

  // Keeps what the sorting and the choice of the newest finding need but the sheet row does not
  // carry: the finding id and the full file name.
  struct Pending {
    std::int64_t fid;
    std::string source_file;
    sheets::ReviewRow row;
  };
  std::map<std::int64_t, Pending> latest;  // company id -> its newest review finding
  {
    for (const store::DayFinding& d : store::review_findings(con, run_date, since_id, from_date)) {
      const std::int64_t cid = d.company_id;
      // A company found in the same span needs no decision any more, so its review finding is not
      // shown.
      if (found_ids.count(cid)) continue;
      const std::int64_t fid = d.fid;
      auto it = latest.find(cid);
      // The highest finding id wins whatever order the query delivers: with 12 stored, 9 is
      // skipped and 15 replaces it.
      if (it != latest.end() && it->second.fid > fid) continue;

      detail::ReviewFinding f;
      f.phone = d.phone;
      f.mobile = d.mobile;
      f.homepage = d.homepage;
      f.phone_src = d.phone_src;
      f.mobile_src = d.mobile_src;
      f.snippet = d.snippet;
      f.snippet_url = d.snippet_url;
      f.evidence_url = d.evidence_url;
      f.candidates = d.candidates;

      Pending p;
      p.fid = fid;
      p.source_file = d.source_file;
      p.row.id = cid;
      p.row.name = d.name;
      p.row.ceo = d.ceo;
      p.row.business = d.business;
      p.row.address = d.address;
      p.row.cand = detail::review_candidates(f);
      p.row.reason = d.reason;
      p.row.confidence = d.confidence;
      p.row.list = detail::list_name(p.source_file);
      // Any phone or mobile makes it a number case; everything else is filed under homepage, even
      // when no homepage was found.
      p.row.cat = (!f.phone.empty() || !f.mobile.empty()) ? "번호후보" : "홈페이지";
      latest[cid] = std::move(p);
    }
  }
  std::vector<Pending> pending;
  pending.reserve(latest.size());
  // The map is ordered by company id; its rows are moved out because the sheet wants them by list
  // and name.
  for (auto& [cid, p] : latest) pending.push_back(std::move(p));
  // Sorts by list file, then name, then company id. The id is unique here, so two companies of the
  // same name in one list always come out in the same order.
  std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) {
    if (a.source_file != b.source_file) return a.source_file < b.source_file;
    if (a.row.name != b.row.name) return a.row.name < b.row.name;
    return a.row.id < b.row.id;
  });
  std::vector<sheets::ReviewRow> review;
  review.reserve(pending.size());
  for (auto& p : pending) review.push_back(std::move(p.row));
  return {std::move(found), std::move(review)};
}

std::vector<sheets::ClosedRow> closed_rows(SQLite::Database& con, std::string_view run_date,
                                           std::int64_t since_id, std::string_view from_date) {
  std::vector<sheets::ClosedRow> out;
  std::set<std::int64_t> seen;
  for (const store::DayFinding& f :
       store::excluded_findings(con, run_date, since_id, VERDICT_CLOSED, from_date)) {
    const std::int64_t cid = f.company_id;
    // Only the first finding the query delivers for a company is kept; later ones are dropped.
    if (!seen.insert(cid).second) continue;
    sheets::ClosedRow r;
    r.id = cid;
    r.name = f.name;
    r.ceo = f.ceo;
    r.business = f.business;
    r.address = f.address;
    r.evidence = "근거: " + f.evidence_url;
    r.reason = f.reason;
    r.source = f.source;
    out.push_back(std::move(r));
  }
  return out;
}

// One row for each company the store returns for the date, in the order of the query; the reason
// shown is the one saved with the company.
std::vector<sheets::CorpCheckRow> corp_check_rows(SQLite::Database& con, std::string_view run_date) {
  std::vector<sheets::CorpCheckRow> out;
  for (const store::Company& c : store::corp_checks_of(con, run_date)) {
    sheets::CorpCheckRow r;
    r.id = c.id;
    r.name = c.name;
    r.ceo = c.ceo;
    r.address = c.address;
    r.reason = c.corp_reason;
    r.list = detail::list_name(c.source_file);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<sheets::CheckListRow> check_list_rows(SQLite::Database& con, const std::vector<DoneCheck>& done) {
  // The sheet row has no field for the position, so it travels beside the row until the sorting is
  // done.
  std::vector<std::pair<int, sheets::CheckListRow>> keyed;
  for (const auto& [id, verdict] : done) {
    const std::optional<store::Company> c = store::read_company(con, id);
    if (!c) continue;  // deleted meanwhile
    const auto [label, pos] = detail::check_result(verdict);
    sheets::CheckListRow r;
    // Name, phone and address come from the company as it is stored now, while the result comes
    // from the verdict handed in by the caller.
    r.name = c->name;
    r.ceo = c->ceo;
    r.address = c->address;
    r.result = std::string(label);
    r.phone = c->phone;
    r.id = id;
    keyed.emplace_back(pos, std::move(r));
  }
  // Groups by result, then by name. Being stable, it leaves companies with the same result and
  // name in the order they were checked.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.name < b.second.name;
  });
  std::vector<sheets::CheckListRow> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

// Any column other than "mobile" is treated as the phone.
std::string saved_src(SQLite::Database& con, const store::Company& r, std::string_view col) {
  SavedSource lookup(con);
  return lookup.get(r, col == "mobile");
}

std::size_t export_all(SQLite::Database& con, const std::filesystem::path& path, bool show_ceo) {
  sheets::ExportWriter writer(path, show_ceo);
  // Streamed straight from the query's row into the workbook: a large ledger never sits in
  // memory at once, and no cell is copied on the way.
  sheets::ExportRowView row;
  store::for_each_export_row(con, [&](const store::ExportCompany& c) {
    // The one row object is used again for each company, so every field has to be set here; one
    // left out would show the value of the company before.
    row.name = c.name;
    row.ceo = c.ceo;
    row.business = c.business;
    row.address = c.address;
    row.bizno = c.bizno;
    // The stored status is first turned into the status type and then into its label, so the sheet
    // shows one wording whatever form the ledger holds.
    row.status = store::status_label(store::status_of_stored(c.status));
    row.phone = c.phone;
    row.mobile = c.mobile;
    row.homepage = c.homepage;
    row.confidence = c.confidence;
    row.evidence_url = c.evidence_url;
    row.note = c.note;
    row.first_seen = c.first_seen;
    row.found_at = c.found_at;
    row.last_light = c.last_light;
    row.last_detail = c.last_detail;
    row.next_check = c.next_check;
    row.light_count = c.light_count;
    row.detail_count = c.detail_count;
    row.phone_src = export_saved_src(c, false);
    row.mobile_src = export_saved_src(c, true);
    row.id = c.id;
    writer.add(row);
  });
  // The workbook is finished before the count is returned; an exception on the way means the
  // caller gets no count.
  writer.close();
  return writer.rows();
}

}  // namespace telvane::pipeline
