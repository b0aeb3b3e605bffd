#include "pipeline/result_rows.h"

#include <algorithm>
#include <map>
#include <set>

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "analysis/source_type.h"
#include "sources/play.h"
#include "store/text_util.h"

namespace telvane::pipeline {

namespace {

using json = nlohmann::json;

std::string col(const SQLite::Statement& q, const char* name) {
  return q.getColumn(name).getString();
}

using store::detail::lower_ascii;

// The lines of a multi-line URL field, trimmed, empty ones left out.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(line);
    start = end + 1;
  }
  return out;
}

// Line breaks become " , " so several URLs read on one line.
std::string one_line(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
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
  if (it == obj.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool json_true(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

std::string phone_with_suffix(std::string_view phone) { return sheets::detail::phone_cell(phone); }

std::string src_label(const SQLite::Statement& q) {
  std::string out;
  const std::string phone = col(q, "phone"), phone_src = col(q, "phone_src");
  const std::string mobile = col(q, "mobile"), mobile_src = col(q, "mobile_src");
  if (!phone.empty() && !phone_src.empty()) out = "대표: " + phone_src;
  if (!mobile.empty() && !mobile_src.empty()) {
    if (!out.empty()) out += " / ";
    out += "휴대폰: " + mobile_src;
  }
  return out;
}

// Prepared lookups behind saved_src, reused across the rows of an export.
class SavedSource {
 public:
  explicit SavedSource(SQLite::Database& con)
      : phone_q_(con,
                 "SELECT phone_src AS src, evidence_url, reason, source FROM findings "
                 "WHERE company_id = ? AND phone = ? ORDER BY id DESC LIMIT 1"),
        mobile_q_(con,
                  "SELECT mobile_src AS src, evidence_url, reason, source FROM findings "
                  "WHERE company_id = ? AND mobile = ? ORDER BY id DESC LIMIT 1") {}

  std::string get(const store::Company& r, bool mobile) {
    const std::string& number = mobile ? r.mobile : r.phone;
    if (number.empty()) return {};
    const std::string& own = mobile ? r.mobile_src : r.phone_src;
    if (!own.empty()) return own;

    SQLite::Statement& q = mobile ? mobile_q_ : phone_q_;
    q.reset();
    q.clearBindings();
    q.bind(1, r.id);
    q.bind(2, number);
    std::string f_evidence, f_reason, f_source;
    if (q.executeStep()) {
      std::string src = col(q, "src");
      if (!src.empty()) return src;
      f_evidence = col(q, "evidence_url");
      f_reason = col(q, "reason");
      f_source = col(q, "source");
    }
    std::string url;
    if (mobile && !r.mobile_url.empty())
      url = r.mobile_url;
    else if (!f_evidence.empty())
      url = f_evidence;
    else
      url = r.evidence_url;
    return std::string(analysis::guess_saved(url, r.homepage, f_reason, f_source));
  }

 private:
  SQLite::Statement phone_q_;
  SQLite::Statement mobile_q_;
};

constexpr const char* kFindingJoin =
    "SELECT f.id AS fid, f.company_id, f.verdict, f.confidence, f.phone, f.mobile, f.homepage, "
    "f.evidence_url, f.reason, f.candidates, f.phone_src, f.mobile_src, f.snippet, "
    "f.snippet_url, f.source, c.name, c.ceo, c.business, c.address, "
    "COALESCE(c.source_file, '') AS source_file "
    "FROM findings f JOIN companies c ON c.id = f.company_id ";

}  // namespace

namespace detail {

std::string list_name(std::string_view source_file) {
  const std::string lower = lower_ascii(source_file);
  for (std::string_view ext : {".xlsx", ".xlsm", ".xls"}) {
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0)
      return std::string(source_file.substr(0, source_file.size() - ext.size()));
  }
  return std::string(source_file);
}

std::string review_candidates(const ReviewFinding& f) {
  std::vector<std::string> lines;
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

  json cand = json::parse(f.candidates, nullptr, false);
  if (!cand.is_object()) cand = json::object();

  const std::string pub_phone = json_text(cand, "phone");
  const std::string pub_home = json_text(cand, "homepage");
  if (!pub_phone.empty() || !pub_home.empty()) {
    std::string line = "공공데이터 후보: ";
    bool first = true;
    for (const std::string& v : {pub_phone, pub_home, json_text(cand, "address")}) {
      if (v.empty()) continue;
      if (!first) line += ", ";
      line += v;
      first = false;
    }
    lines.push_back(std::move(line));
  }

  auto pages_it = cand.find("pages");
  if (pages_it != cand.end() && pages_it->is_array()) {
    const std::vector<std::string> snippet_urls = split_lines(f.snippet_url);
    std::set<std::string> shown;
    int play_lines = 0;
    for (const json& page : *pages_it) {
      if (play_lines >= 3) break;
      if (!page.is_object() || !json_true(page, "ok")) continue;
      const std::string url = json_text(page, "url");
      if (!json_true(page, "play") && sources::play_app_id(url).empty()) continue;
      if (std::find(snippet_urls.begin(), snippet_urls.end(), url) != snippet_urls.end()) continue;
      if (!shown.insert(url).second) continue;
      std::string line = "구글 플레이: " + url;
      const std::string dev = json_text(page, "dev");
      if (!dev.empty()) line += " (개발자: " + dev + ")";
      lines.push_back(std::move(line));
      ++play_lines;
    }
    std::size_t n = 0;
    for (const json& page : *pages_it) {
      if (n++ >= 3) break;
      if (!page.is_object()) continue;
      if (json_true(page, "ok") && !json_true(page, "js_only")) continue;
      std::string reason = json_text(page, "reason");
      if (reason.empty()) reason = "자바스크립트";
      lines.push_back("열람 실패/JS: " + json_text(page, "url") + " (" + reason + ")");
    }
  }

  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::pair<std::string_view, int> check_result(std::string_view verdict) {
  if (verdict == store::FOUND || verdict == "FOUND") return {"확보", 0};
  if (verdict == store::PARTIAL || verdict == "PARTIAL") return {"일부확보(홈페이지·이메일)", 1};
  if (verdict == store::REVIEW || verdict == "REVIEW") return {"사람확인", 2};
  if (verdict == "폐업") return {"폐업 제외", 3};
  return {"미확보 (다음 정기 재검색 때 다시 찾음)", 4};
}

}  // namespace detail

std::int64_t max_finding_id(SQLite::Database& con) {
  SQLite::Statement q(con, "SELECT COALESCE(MAX(id), 0) FROM findings");
  q.executeStep();
  return q.getColumn(0).getInt64();
}

std::pair<std::vector<sheets::FoundRow>, std::vector<sheets::ReviewRow>> daily_rows(
    SQLite::Database& con, std::string_view run_date, std::int64_t since_id) {
  std::vector<sheets::FoundRow> found;
  std::set<std::int64_t> found_ids;
  {
    SQLite::Statement q(con, std::string(kFindingJoin) +
                                 "WHERE f.run_date = ? AND f.id > ? AND f.verdict IN (?, ?) "
                                 "AND COALESCE(c.dnc, 0) = 0 "
                                 "ORDER BY source_file, f.verdict DESC, c.name, f.id");
    q.bind(1, std::string(run_date));
    q.bind(2, since_id);
    q.bind(3, std::string(store::FOUND));
    q.bind(4, std::string(store::PARTIAL));
    while (q.executeStep()) {
      sheets::FoundRow r;
      r.id = q.getColumn("company_id").getInt64();
      r.name = col(q, "name");
      r.ceo = col(q, "ceo");
      r.business = col(q, "business");
      r.address = col(q, "address");
      r.status = col(q, "verdict");
      r.phone = col(q, "phone");
      r.mobile = col(q, "mobile");
      r.homepage = col(q, "homepage");
      r.confidence = col(q, "confidence");
      r.src = src_label(q);
      r.snippet = col(q, "snippet");
      r.snippet_url = col(q, "snippet_url");
      r.evidence_url = col(q, "evidence_url");
      r.reason = col(q, "reason");
      r.date = std::string(run_date);
      r.list = detail::list_name(col(q, "source_file"));
      r.source = col(q, "source");
      found_ids.insert(r.id);
      found.push_back(std::move(r));
    }
  }

  struct Pending {
    std::int64_t fid;
    std::string source_file;
    sheets::ReviewRow row;
  };
  std::map<std::int64_t, Pending> latest;  // company id -> its newest review finding
  {
    SQLite::Statement q(con, std::string(kFindingJoin) +
                                 "WHERE f.run_date = ? AND f.id > ? AND f.verdict = ? "
                                 "AND c.status = ? AND COALESCE(c.dnc, 0) = 0 "
                                 "ORDER BY c.name, f.id");
    q.bind(1, std::string(run_date));
    q.bind(2, since_id);
    q.bind(3, std::string(store::REVIEW));
    q.bind(4, std::string(store::REVIEW));
    while (q.executeStep()) {
      const std::int64_t cid = q.getColumn("company_id").getInt64();
      if (found_ids.count(cid)) continue;
      const std::int64_t fid = q.getColumn("fid").getInt64();
      auto it = latest.find(cid);
      if (it != latest.end() && it->second.fid > fid) continue;

      detail::ReviewFinding f;
      f.phone = col(q, "phone");
      f.mobile = col(q, "mobile");
      f.homepage = col(q, "homepage");
      f.phone_src = col(q, "phone_src");
      f.mobile_src = col(q, "mobile_src");
      f.snippet = col(q, "snippet");
      f.snippet_url = col(q, "snippet_url");
      f.evidence_url = col(q, "evidence_url");
      f.candidates = col(q, "candidates");

      Pending p;
      p.fid = fid;
      p.source_file = col(q, "source_file");
      p.row.id = cid;
      p.row.name = col(q, "name");
      p.row.ceo = col(q, "ceo");
      p.row.business = col(q, "business");
      p.row.address = col(q, "address");
      p.row.cand = detail::review_candidates(f);
      p.row.reason = col(q, "reason");
      p.row.confidence = col(q, "confidence");
      p.row.list = detail::list_name(p.source_file);
      p.row.cat = (!f.phone.empty() || !f.mobile.empty()) ? "번호후보" : "홈페이지";
      latest[cid] = std::move(p);
    }
  }
  std::vector<Pending> pending;
  pending.reserve(latest.size());
  for (auto& [cid, p] : latest) pending.push_back(std::move(p));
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
                                           std::int64_t since_id) {
  SQLite::Statement q(con, std::string(kFindingJoin) +
                               "WHERE f.run_date = ? AND f.id > ? AND f.verdict = '폐업' "
                               "AND c.status = ? ORDER BY c.name, f.id");
  q.bind(1, std::string(run_date));
  q.bind(2, since_id);
  q.bind(3, std::string(store::EXCLUDED));
  std::vector<sheets::ClosedRow> out;
  std::set<std::int64_t> seen;
  while (q.executeStep()) {
    const std::int64_t cid = q.getColumn("company_id").getInt64();
    if (!seen.insert(cid).second) continue;
    sheets::ClosedRow r;
    r.id = cid;
    r.name = col(q, "name");
    r.ceo = col(q, "ceo");
    r.business = col(q, "business");
    r.address = col(q, "address");
    r.evidence = "근거: " + col(q, "evidence_url");
    r.reason = col(q, "reason");
    r.source = col(q, "source");
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<sheets::CorpCheckRow> corp_check_rows(SQLite::Database& con,
                                                  std::string_view run_date) {
  SQLite::Statement q(con,
                      "SELECT id, name, ceo, address, corp_reason, COALESCE(source_file, '') AS "
                      "source_file FROM companies WHERE status = ? AND updated_at = ? "
                      "ORDER BY source_file, name, id");
  q.bind(1, std::string(store::CORP_CHECK));
  q.bind(2, std::string(run_date));
  std::vector<sheets::CorpCheckRow> out;
  while (q.executeStep()) {
    sheets::CorpCheckRow r;
    r.id = q.getColumn("id").getInt64();
    r.name = col(q, "name");
    r.ceo = col(q, "ceo");
    r.address = col(q, "address");
    r.reason = col(q, "corp_reason");
    r.list = detail::list_name(col(q, "source_file"));
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<sheets::CheckListRow> check_list_rows(SQLite::Database& con,
                                                  const std::vector<DoneCheck>& done) {
  SQLite::Statement q(con, "SELECT name, ceo, address, phone FROM companies WHERE id = ?");
  std::vector<std::pair<int, sheets::CheckListRow>> keyed;
  for (const auto& [id, verdict] : done) {
    q.reset();
    q.bind(1, id);
    if (!q.executeStep()) continue;  // deleted meanwhile
    const auto [label, pos] = detail::check_result(verdict);
    sheets::CheckListRow r;
    r.name = col(q, "name");
    r.ceo = col(q, "ceo");
    r.address = col(q, "address");
    r.result = std::string(label);
    r.phone = col(q, "phone");
    r.id = id;
    keyed.emplace_back(pos, std::move(r));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.name < b.second.name;
  });
  std::vector<sheets::CheckListRow> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

std::string saved_src(SQLite::Database& con, const store::Company& r, std::string_view col) {
  SavedSource lookup(con);
  return lookup.get(r, col == "mobile");
}

std::size_t export_all(SQLite::Database& con, const std::filesystem::path& path, bool show_ceo) {
  SavedSource lookup(con);
  sheets::ExportWriter writer(path, show_ceo);
  // Streamed straight into the workbook: a large ledger never sits in memory at once.
  SQLite::Statement q(con,
                      "SELECT * FROM companies WHERE COALESCE(dnc, 0) = 0 ORDER BY status, name, id");
  sheets::ExportRow row;
  while (q.executeStep()) {
    const store::Company c = store::company_from_row(q);
    row.name = c.name;
    row.ceo = c.ceo;
    row.business = c.business;
    row.address = c.address;
    row.bizno = c.bizno;
    row.status = c.status;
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
    row.phone_src = lookup.get(c, false);
    row.mobile_src = lookup.get(c, true);
    row.id = c.id;
    writer.add(row);
  }
  writer.close();
  return writer.rows();
}

}  // namespace telvane::pipeline
