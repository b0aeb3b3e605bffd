#include "pipeline/apply.h"

#include <set>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include "analysis/normalize.h"
#include "calls/calls.h"
#include "calls/ledger_access.h"
#include "judging/engine.h"
#include "pipeline/schedule.h"
#include "util/utf8.h"

namespace telvane::pipeline {

namespace {

constexpr std::string_view kReasonNoEvidence = "검색·공공데이터·홈페이지 모두 근거 없음";
constexpr std::string_view kReasonAiSkipped = "근거에 전화번호 모양이 없어 AI 판단 생략";
constexpr std::string_view kReasonBadNumber = " / 통화해 보니 틀린 번호로 표시된 번호라 제외";
constexpr std::string_view kReasonJsOnly = "자바스크립트로 그리는 홈페이지라 내용을 읽지 못함 (브라우저 확인 필요)";
constexpr std::string_view kReasonJsPages = " / 자바스크립트 홈페이지: ";
constexpr std::string_view kClosedPrefix = "폐업 표시 발견: ";
constexpr std::string_view kDummyReason = "재조회(가짜 번호)";
constexpr std::string_view kPlacePrefix = "네이버 플레이스";
constexpr std::size_t kNoteChars = 300;

std::string str(std::string_view s) { return std::string(s); }

// The engine writes stored status values; the English names are accepted as the same.
std::string status_of(const std::optional<std::string>& status) {
  if (!status) return {};
  if (*status == "FOUND") return str(store::FOUND);
  if (*status == "PARTIAL") return str(store::PARTIAL);
  if (*status == "REVIEW") return str(store::REVIEW);
  return *status;
}

void set_next_check(SQLite::Database& con, const store::Config& cfg, const store::Company& c,
                    std::string_view run_date) {
  SQLite::Statement q(con, "UPDATE companies SET next_check = ? WHERE id = ?");
  q.bind(1, next_check_date(cfg, c.first_seen, c.status, run_date));
  q.bind(2, c.id);
  q.exec();
}

void set_last_google(SQLite::Database& con, std::int64_t id, std::string_view run_date) {
  SQLite::Statement q(con, "UPDATE companies SET last_google = ? WHERE id = ?");
  q.bind(1, str(run_date));
  q.bind(2, id);
  q.exec();
}

void close_queue_entry(SQLite::Database& con, const store::Company& c, const records::Evidence& ev,
                       std::string_view run_date) {
  SQLite::Statement q(con,
                      "UPDATE companies SET needs_detail = 0, detail_reason = '', last_detail = ?, "
                      "detail_count = detail_count + 1, updated_at = ? WHERE id = ?");
  q.bind(1, str(run_date));
  q.bind(2, str(run_date));
  q.bind(3, c.id);
  q.exec();
  if (ev.google_done.value_or(false)) set_last_google(con, c.id, run_date);
}

// The result links of the check, so that the light check does not take them for new ones.
void remember_links(SQLite::Database& con, const store::Company& c, const records::Evidence& ev,
                    std::string_view run_date) {
  SQLite::Statement q(con,
                      "INSERT OR IGNORE INTO seen_urls (company_id, url, title, first_seen) VALUES (?, ?, '', ?)");
  auto add = [&](const std::vector<records::SearchItem>& items) {
    for (const auto& item : items) {
      if (item.link.empty()) continue;
      std::string url = analysis::norm_url(item.link);
      if (url.empty()) continue;
      q.bind(1, c.id);
      q.bind(2, url);
      q.bind(3, str(run_date));
      q.exec();
      q.reset();
    }
  };
  add(ev.web);
  add(ev.local);
}

// Strips leading and trailing spaces and slashes.
std::string strip_spaces_slashes(std::string_view s) {
  auto junk = [](char ch) { return ch == ' ' || ch == '/'; };
  while (!s.empty() && junk(s.front())) s.remove_prefix(1);
  while (!s.empty() && junk(s.back())) s.remove_suffix(1);
  return str(s);
}

bool is_constraint_error(const SQLite::Exception& e) {
  return (e.getErrorCode() & 0xff) == SQLITE_CONSTRAINT;
}

}  // namespace

namespace detail {

std::string cut_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0, count = 0;
  while (pos < text.size() && count < n) {
    pos += util::decode_at(text, pos).len;
    ++count;
  }
  return str(text.substr(0, pos));
}

int status_rank(std::string_view status) {
  if (status == store::REVIEW) return 1;
  if (status == store::PARTIAL) return 2;
  if (status == store::FOUND) return 3;
  if (status == store::EXCLUDED) return 4;
  return 0;
}

void record(SQLite::Database& con, const store::Company& company, std::string_view run_date,
            std::string_view source, std::string_view verdict, const FindingFields& f) {
  const bool has_number = !f.phone.empty() || !f.mobile.empty();
  SQLite::Statement q(con,
                      "INSERT INTO findings (company_id, run_date, source, verdict, confidence, phone, mobile, "
                      "homepage, email, evidence_url, reason, candidates, phone_src, mobile_src, snippet, "
                      "snippet_url, rule_version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, ?)");
  int i = 1;
  q.bind(i++, company.id);
  q.bind(i++, str(run_date));
  q.bind(i++, str(source));
  q.bind(i++, str(verdict));
  q.bind(i++, f.confidence);
  q.bind(i++, f.phone);
  q.bind(i++, f.mobile);
  q.bind(i++, f.homepage);
  q.bind(i++, f.evidence_url);
  q.bind(i++, f.reason);
  q.bind(i++, f.candidates);
  q.bind(i++, f.phone_src);
  q.bind(i++, f.mobile_src);
  q.bind(i++, has_number ? f.snippet : std::string());
  q.bind(i++, has_number ? f.snippet_url : std::string());
  q.bind(i++, f.rule_version);
  q.exec();
}

bool apply_values(SQLite::Database& con, const store::Config& cfg, const store::Company& c,
                  std::string_view run_date, const NewValues& v) {
  const bool new_phone = !v.phone.empty() && v.phone != c.phone;
  const bool new_mobile = !v.mobile.empty() && v.mobile != c.mobile;
  const bool new_homepage =
      !v.homepage.empty() && analysis::norm_url(v.homepage) != analysis::norm_url(c.homepage);
  const bool something_new = new_phone || new_mobile || new_homepage;

  std::string status = c.status;
  if (!v.status.empty() && status_rank(v.status) >= status_rank(c.status)) status = v.status;

  auto pick = [](const std::string& given, const std::string& stored) { return given.empty() ? stored : given; };
  SQLite::Statement q(con,
                      "UPDATE companies SET phone = ?, mobile = ?, homepage = ?, confidence = ?, evidence_url = ?, "
                      "status = ?, found_at = ?, note = ?, updated_at = ?, next_check = ?, phone_src = ?, "
                      "mobile_src = ? WHERE id = ?");
  int i = 1;
  q.bind(i++, pick(v.phone, c.phone));
  q.bind(i++, pick(v.mobile, c.mobile));
  q.bind(i++, pick(v.homepage, c.homepage));
  q.bind(i++, pick(v.confidence, c.confidence));
  q.bind(i++, pick(v.evidence_url, c.evidence_url));
  q.bind(i++, status);
  if (something_new)
    q.bind(i++, str(run_date));
  else if (c.found_at.empty())
    q.bind(i++);  // stays NULL
  else
    q.bind(i++, c.found_at);
  q.bind(i++, pick(v.note, c.note));
  q.bind(i++, str(run_date));
  q.bind(i++, next_check_date(cfg, c.first_seen, status, run_date));
  q.bind(i++, new_phone ? v.phone_src : c.phone_src);
  q.bind(i++, new_mobile ? v.mobile_src : c.mobile_src);
  q.bind(i++, c.id);
  q.exec();
  return something_new;
}

store::Company apply_filled_ceo(SQLite::Database& con, const store::Company& company, std::string_view name,
                                std::string_view url) {
  if (name.empty()) return company;
  const std::string note = cut_chars(fmt::format("대표자 보완: {} → {} ({})", company.ceo, name, url), kNoteChars);
  try {
    SQLite::Statement q(con, "UPDATE companies SET ceo = ?, ceo_norm = ?, note = ? WHERE id = ?");
    q.bind(1, str(name));
    q.bind(2, analysis::norm_person(name));
    q.bind(3, note);
    q.bind(4, company.id);
    q.exec();
  } catch (const SQLite::Exception& e) {
    // Another row already holds this company with that representative: keep the masked one.
    if (is_constraint_error(e)) return company;
    throw;
  }
  return calls::detail::read_company(con, company.id).value_or(company);
}

std::string restore_names(std::string_view text, const SharedNames& names) {
  if (text.empty() || names.empty()) return str(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t at = text.find("@S", pos);
    if (at == std::string_view::npos) break;
    std::size_t end = at + 2;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end > at + 2 && end < text.size() && text[end] == '@') {
      // A whole token, known or not, is consumed: its closing "@" never opens the next one.
      auto found = names.find(str(text.substr(at, end + 1 - at)));
      out.append(text.substr(pos, at - pos));
      if (found != names.end())
        out += found->second;
      else
        out.append(text.substr(at, end + 1 - at));
      pos = end + 1;
      continue;
    }
    // Not a token: keep "@S" and look again after it.
    out.append(text.substr(pos, at + 2 - pos));
    pos = at + 2;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace detail

bool mark_closed(SQLite::Database& con, const store::Company& company, std::string_view run_date,
                 std::string_view source, std::string_view evidence_url, std::string_view reason,
                 std::string_view state) {
  if (company.biz_state == BIZ_STATE_RESTORED || company.status == store::EXCLUDED) return false;
  SQLite::Statement q(con,
                      "UPDATE companies SET status = ?, biz_state = ?, next_check = ?, needs_detail = 0, "
                      "detail_reason = '', note = ?, updated_at = ? WHERE id = ?");
  q.bind(1, str(store::EXCLUDED));
  q.bind(2, str(state));
  q.bind(3, str(store::NEVER_DATE));
  q.bind(4, detail::cut_chars(reason, kNoteChars));
  q.bind(5, str(run_date));
  q.bind(6, company.id);
  q.exec();
  detail::FindingFields f;
  f.evidence_url = str(evidence_url);
  f.reason = str(reason);
  detail::record(con, company, run_date, source, VERDICT_CLOSED, f);
  return true;
}

void remember_bizno(SQLite::Database& con, const store::Company& company, std::string_view bizno) {
  if (bizno.empty() || !company.bizno.empty() || company.found_bizno == bizno) return;
  SQLite::Statement q(con, "UPDATE companies SET found_bizno = ? WHERE id = ?");
  q.bind(1, str(bizno));
  q.bind(2, company.id);
  q.exec();
}

std::string apply_detail(SQLite::Database& con, const store::Config& cfg, const DetailOutcome& out,
                         std::string_view run_date) {
  // Verdicts of other companies applied earlier in this run may have changed the ledger.
  std::optional<store::Company> fresh = calls::detail::read_company(con, out.company.id);
  if (!fresh) throw std::runtime_error(fmt::format("장부에 없는 회사 (id {})", out.company.id));
  store::Company c = std::move(*fresh);
  const records::Evidence& ev = out.evidence;
  const bool google_done = ev.google_done.value_or(false);

  close_queue_entry(con, c, ev, run_date);
  remember_links(con, c, ev, run_date);

  if (!out.response) {
    detail::FindingFields f;
    f.reason = str(kReasonNoEvidence);
    detail::record(con, c, run_date, SOURCE_DETAIL, VERDICT_NO_EVIDENCE, f);
    set_next_check(con, cfg, c, run_date);
    return str(VERDICT_NO_EVIDENCE);
  }
  const records::AnswerEnvelope& answer = *out.response;

  // The side results live in both forms of the answer.
  records::Verdict decision;
  if (answer.skipped) {
    decision.found_bizno = answer.skipped->found_bizno;
    decision.closed = answer.skipped->closed;
    decision.filled_ceo = answer.skipped->filled_ceo;
  } else if (answer.decision) {
    decision = *answer.decision;
  }

  remember_bizno(con, c, decision.found_bizno);

  if (decision.closed) {
    std::string reason = fmt::format("{}\"{}\"", kClosedPrefix, decision.closed->phrase);
    if (mark_closed(con, c, run_date, SOURCE_DETAIL, decision.closed->where, reason, BIZ_STATE_PRESUMED_CLOSED))
      return str(VERDICT_CLOSED);
  }

  if (decision.filled_ceo) c = detail::apply_filled_ceo(con, c, decision.filled_ceo->name, decision.filled_ceo->url);

  if (answer.skipped) {
    detail::FindingFields f;
    f.reason = str(kReasonAiSkipped);
    detail::record(con, c, run_date, SOURCE_DETAIL, VERDICT_UNCONFIRMED, f);
    set_next_check(con, cfg, c, run_date);
    if (google_done) set_last_google(con, c.id, run_date);
    return str(VERDICT_AI_SKIPPED);
  }

  // Second look: a number of this company may have gone to another company since the worker
  // built its table.
  std::string answer_rule_version = answer.rule_version;
  const SharedNames* names = &out.shared_names;
  SharedMap again;
  if (cfg.risk_check) {
    again = detail::shared_map(con, c, ev);
    std::set<std::string> sent, now;
    for (const auto& [number, token] : out.shared) sent.insert(number);
    for (const auto& [number, token] : again.shared) now.insert(number);
    if (sent != now) {
      if (!out.engine) throw std::logic_error("detail outcome without its engine");
      records::AnswerEnvelope second = out.engine->request(c, ev, out.options, again.shared, false, answer.ai_result);
      decision = second.decision ? *second.decision : records::Verdict{};
      answer_rule_version = second.rule_version;
      names = &again.names;
    }
  }

  std::string status = status_of(decision.status);

  // Numbers a call showed to be wrong are never stored again.
  const std::set<std::string> bad = calls::bad_numbers(con, c.id);
  const bool bad_phone = !decision.phone.empty() && bad.count(decision.phone);
  const bool bad_mobile = !decision.mobile.empty() && bad.count(decision.mobile);
  if (bad_phone || bad_mobile) {
    if (bad_phone) {
      decision.phone.clear();
      decision.phone_src.clear();
    }
    if (bad_mobile) {
      decision.mobile.clear();
      decision.mobile_src.clear();
    }
    decision.reason = strip_spaces_slashes(decision.reason + str(kReasonBadNumber));
    if (decision.phone.empty() && decision.mobile.empty() && status == store::FOUND)
      status = decision.homepage.empty() ? std::string() : str(store::PARTIAL);
  }

  detail::FindingFields f;
  f.confidence = decision.match;
  f.homepage = decision.homepage;
  f.evidence_url = decision.evidence_url;
  f.reason = detail::restore_names(decision.reason, *names);
  f.candidates = decision.candidates;
  f.rule_version = !decision.rule_version.empty() ? decision.rule_version : answer_rule_version;

  auto with_numbers = [&]() {
    f.phone = decision.phone;
    f.mobile = decision.mobile;
    f.email = decision.email;
    f.phone_src = decision.phone_src;
    f.mobile_src = decision.mobile_src;
    f.snippet = decision.evidence_snippet;
    f.snippet_url = decision.snippet_url;
  };

  if (status == store::FOUND || status == store::PARTIAL) {
    detail::NewValues v;
    v.status = status;
    v.confidence = decision.match;
    v.phone = decision.phone;
    v.mobile = decision.mobile;
    v.homepage = decision.homepage;
    v.email = decision.email;
    v.evidence_url = decision.evidence_url;
    v.phone_src = decision.phone_src;
    v.mobile_src = decision.mobile_src;
    const bool stored = detail::apply_values(con, cfg, c, run_date, v);
    std::string verdict = stored ? status : str(VERDICT_NO_CHANGE);
    with_numbers();
    detail::record(con, c, run_date, SOURCE_DETAIL, verdict, f);
    return verdict;
  }

  // A review never pulls down a company that already has numbers, nor one that is excluded.
  if (status == store::REVIEW && detail::status_rank(c.status) <= detail::status_rank(store::REVIEW)) {
    const auto& js = decision.js_pages;
    if (!js.empty()) {
      if (f.reason.empty()) {
        f.reason = str(kReasonJsOnly);
      } else {
        f.reason += kReasonJsPages;
        f.reason += js[0];
        if (js.size() > 1) f.reason += ", " + js[1];
      }
    }
    SQLite::Statement q(con, "UPDATE companies SET status = ?, next_check = ?, updated_at = ? WHERE id = ?");
    q.bind(1, str(store::REVIEW));
    q.bind(2, next_check_date(cfg, c.first_seen, store::REVIEW, run_date));
    q.bind(3, str(run_date));
    q.bind(4, c.id);
    q.exec();
    with_numbers();
    if (f.homepage.empty() && !js.empty()) f.homepage = js[0];
    detail::record(con, c, run_date, SOURCE_DETAIL, store::REVIEW, f);
    return str(store::REVIEW);
  }

  set_next_check(con, cfg, c, run_date);
  detail::record(con, c, run_date, SOURCE_DETAIL, VERDICT_UNCONFIRMED, f);
  return str(VERDICT_UNCONFIRMED);
}

int fix_dummy_phones(SQLite::Database& con) {
  calls::detail::WriteScope scope(con);
  struct Repair {
    std::int64_t id;
    std::string phone, mobile, status;
  };
  std::vector<Repair> repairs;
  {
    SQLite::Statement q(con, "SELECT id, phone, mobile, homepage, email FROM companies WHERE status = ?");
    q.bind(1, str(store::FOUND));
    while (q.executeStep()) {
      std::string phone = q.getColumn("phone").getString();
      std::string mobile = q.getColumn("mobile").getString();
      const bool dummy_phone = !phone.empty() && analysis::is_dummy_phone(phone);
      const bool dummy_mobile = !mobile.empty() && analysis::is_dummy_phone(mobile);
      if (!dummy_phone && !dummy_mobile) continue;
      if (dummy_phone) phone.clear();
      if (dummy_mobile) mobile.clear();
      std::string status;
      if (!phone.empty() || !mobile.empty())
        status = str(store::FOUND);
      else if (!q.getColumn("homepage").getString().empty() || !q.getColumn("email").getString().empty())
        status = str(store::PARTIAL);
      else
        status = str(store::UNFOUND);
      repairs.push_back({q.getColumn("id").getInt64(), phone, mobile, status});
    }
  }
  SQLite::Statement u(con,
                      "UPDATE companies SET phone = ?, mobile = ?, status = ?, needs_detail = 1, detail_reason = ? "
                      "WHERE id = ?");
  for (const Repair& r : repairs) {
    u.bind(1, r.phone);
    u.bind(2, r.mobile);
    u.bind(3, r.status);
    u.bind(4, str(kDummyReason));
    u.bind(5, r.id);
    u.exec();
    u.reset();
  }
  scope.commit_all();
  return static_cast<int>(repairs.size());
}

int demote_reviews(SQLite::Database& con, bool homepage, bool place) {
  calls::detail::WriteScope scope(con);
  std::vector<std::int64_t> ids;
  {
    SQLite::Statement q(con, "SELECT id FROM companies WHERE status = ?");
    q.bind(1, str(store::REVIEW));
    while (q.executeStep()) ids.push_back(q.getColumn(0).getInt64());
  }
  SQLite::Statement latest(con,
                           "SELECT source, phone, mobile, reason FROM findings WHERE company_id = ? AND verdict = ? "
                           "ORDER BY id DESC LIMIT 1");
  SQLite::Statement demote(con, "UPDATE companies SET status = ? WHERE id = ?");
  int count = 0;
  for (std::int64_t id : ids) {
    latest.bind(1, id);
    latest.bind(2, str(store::REVIEW));
    bool take = false;
    if (latest.executeStep()) {
      const std::string source = latest.getColumn("source").getString();
      const std::string reason = latest.getColumn("reason").getString();
      const bool has_number =
          !latest.getColumn("phone").getString().empty() || !latest.getColumn("mobile").getString().empty();
      if (source == SOURCE_DETAIL && !has_number) {
        const bool place_case = reason.rfind(kPlacePrefix, 0) == 0;
        take = place_case ? place : homepage;
      }
    }
    latest.reset();
    if (!take) continue;
    demote.bind(1, str(store::UNFOUND));
    demote.bind(2, id);
    demote.exec();
    demote.reset();
    ++count;
  }
  scope.commit_all();
  return count;
}

}  // namespace telvane::pipeline
