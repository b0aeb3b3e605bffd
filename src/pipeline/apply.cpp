/*
 * Turns the outcome of a detail check into ledger writes. apply_detail reads the company afresh,
 * closes its queue entry, then takes the first branch that fits: no evidence, closed, AI skipped,
 * values stored, review, or unconfirmed. Each branch leaves one finding through detail::record and
 * returns a verdict text. If the shared numbers have changed, it asks the engine a second time,
 * committing and reopening the caller's transaction around the request. fix_dummy_phones and
 * demote_reviews are separate bulk changes that open their own transaction.
 */
#include "pipeline/apply.h"

#include <set>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "analysis/normalize.h"
#include "judging/engine.h"
#include "pipeline/schedule.h"
#include "store/call_records.h"
#include "store/companies.h"
#include "store/findings.h"
#include "store/repair_queries.h"
#include "store/seen_urls.h"
#include "store/transaction.h"
#include "util/utf8.h"

namespace telvane::pipeline {

namespace {

constexpr std::string_view kReasonNoEvidence = "검색·공공데이터·홈페이지 모두 근거 없음";
constexpr std::string_view kReasonAiSkipped = "근거에 전화번호 모양이 없어 AI 판단 생략";
constexpr std::string_view kReasonBadNumber = " / 통화해 보니 틀린 번호로 표시된 번호라 제외";
constexpr std::string_view kReasonJsOnly =
    "자바스크립트로 그리는 홈페이지라 내용을 읽지 못함 (브라우저 확인 필요)";
constexpr std::string_view kReasonJsPages = " / 자바스크립트 홈페이지: ";
constexpr std::string_view kClosedPrefix = "폐업 표시 발견: ";
constexpr std::string_view kDummyReason = "재조회(가짜 번호)";
constexpr std::string_view kPlacePrefix = "네이버 플레이스";
// Counted in characters, since a Korean syllable takes three bytes in UTF-8. It limits notes meant
// for the company row, while the closure finding keeps its full reason.
constexpr std::size_t kNoteChars = 300;

std::string str(std::string_view s) { return std::string(s); }

void set_next_check(SQLite::Database& con, const Schedule& schedule, const store::Company& c,
                    std::string_view run_date) {
  store::set_next_check(con, c.id, next_check_date(schedule, c.first_seen, c.status, run_date));
}

void close_queue_entry(SQLite::Database& con, const store::Company& c, const records::Evidence& ev,
                       std::string_view run_date) {
  store::close_detail_entry(con, c.id, run_date);
  if (ev.google_done.value_or(false)) store::set_last_google(con, c.id, run_date);
}

// The result links of the check, so that the light check does not take them for new ones.
void remember_links(SQLite::Database& con, const store::Company& c, const records::Evidence& ev,
                    std::string_view run_date) {
  std::vector<std::string> urls;
  for (const auto* items : {&ev.web, &ev.local}) {
    for (const auto& item : *items) {
      if (item.link.empty()) continue;
      std::string url = analysis::norm_url(item.link);
      if (!url.empty()) urls.push_back(std::move(url));
    }
  }
  store::add_seen_urls(con, c.id, urls, run_date);
}

store::Company read_stored(SQLite::Database& con, std::int64_t id) {
  std::optional<store::Company> stored = store::read_company(con, id);
  if (!stored) throw std::runtime_error(fmt::format("장부에 없는 회사 (id {})", id));
  return std::move(*stored);
}

// Strips leading and trailing spaces and slashes.
std::string strip_spaces_slashes(std::string_view s) {
  auto junk = [](char ch) { return ch == ' ' || ch == '/'; };
  while (!s.empty() && junk(s.front())) s.remove_prefix(1);
  while (!s.empty() && junk(s.back())) s.remove_suffix(1);
  return str(s);
}

}  // namespace

namespace detail {

std::string cut_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0, count = 0;
  while (pos < text.size() && count < n) {
    // Stepping by whole decoded characters keeps the cut from landing inside a multi-byte one.
    // Text shorter than n comes back whole.
    pos += util::decode_at(text, pos).len;
    ++count;
  }
  return str(text.substr(0, pos));
}

// Ranks guard against downgrades: apply_values accepts a status only if it ranks at least as high
// as the stored one, and a review applies only up to rank 1. EXCLUDED stands highest, so a found
// number does not bring an excluded company back.
int status_rank(store::CompanyStatus status) {
  switch (status) {
    case store::CompanyStatus::REVIEW:
      return 1;
    case store::CompanyStatus::PARTIAL:
      return 2;
    case store::CompanyStatus::FOUND:
      return 3;
    case store::CompanyStatus::EXCLUDED:
      return 4;
    case store::CompanyStatus::UNFOUND:
    case store::CompanyStatus::CORP_CHECK:
      break;
  }
  return 0;
}

void record(SQLite::Database& con, const store::Company& company, std::string_view run_date,
            std::string_view source, std::string_view verdict, const FindingFields& f) {
  const bool has_number = !f.phone.empty() || !f.mobile.empty();
  store::NewFinding row;
  row.company_id = company.id;
  row.run_date = str(run_date);
  row.source = str(source);
  row.verdict = str(verdict);
  row.confidence = f.confidence;
  row.phone = f.phone;
  row.mobile = f.mobile;
  row.homepage = f.homepage;
  row.evidence_url = f.evidence_url;
  row.reason = f.reason;
  row.candidates = f.candidates;
  row.phone_src = f.phone_src;
  row.mobile_src = f.mobile_src;
  // A snippet is the evidence for a number, so without a number it is left out even when the
  // caller filled it.
  if (has_number) {
    row.snippet = f.snippet;
    row.snippet_url = f.snippet_url;
  }
  row.rule_version = f.rule_version;
  store::add_finding(con, row);
}

// Writes the row in any case and returns true only when phone, mobile or homepage differs from the
// stored one. An empty field in v means not given, so it never clears a stored value.
bool apply_values(SQLite::Database& con, const Schedule& schedule, const store::Company& c,
                  std::string_view run_date, const NewValues& v) {
  const bool new_phone = !v.phone.empty() && v.phone != c.phone;
  const bool new_mobile = !v.mobile.empty() && v.mobile != c.mobile;
  const bool new_homepage =
      !v.homepage.empty() && analysis::norm_url(v.homepage) != analysis::norm_url(c.homepage);
  const bool something_new = new_phone || new_mobile || new_homepage;

  store::CompanyStatus status = c.status;
  // A PARTIAL result (rank 2) for a FOUND company (rank 3) leaves it FOUND.
  if (v.status && status_rank(*v.status) >= status_rank(c.status)) status = *v.status;

  auto pick = [](const std::string& given, const std::string& stored) {
    return given.empty() ? stored : given;
  };
  store::StoredValues stored;
  stored.phone = pick(v.phone, c.phone);
  stored.mobile = pick(v.mobile, c.mobile);
  stored.homepage = pick(v.homepage, c.homepage);
  stored.confidence = pick(v.confidence, c.confidence);
  stored.evidence_url = pick(v.evidence_url, c.evidence_url);
  stored.status = status;
  // The date of discovery moves only with a real change; seeing the same number again keeps the
  // old one.
  if (something_new)
    stored.found_at = str(run_date);
  else if (!c.found_at.empty())
    stored.found_at = c.found_at;  // else stays NULL
  stored.note = pick(v.note, c.note);
  stored.updated_at = str(run_date);
  stored.next_check = next_check_date(schedule, c.first_seen, status, run_date);
  // The source describes the stored number, so it changes only together with that number.
  stored.phone_src = new_phone ? v.phone_src : c.phone_src;
  stored.mobile_src = new_mobile ? v.mobile_src : c.mobile_src;
  store::store_values(con, c.id, stored);
  return something_new;
}

store::Company apply_filled_ceo(SQLite::Database& con, const store::Company& company, std::string_view name,
                                std::string_view url) {
  if (name.empty()) return company;
  const std::string note =
      cut_chars(fmt::format("대표자 보완: {} → {} ({})", company.ceo, name, url), kNoteChars);
  // Another row already holds this company with that representative: keep the masked one.
  if (!store::set_representative(con, company.id, name, analysis::norm_person(name), note)) return company;
  // Later steps write fields such as the note back from this copy, so it has to show what was just
  // stored.
  return store::read_company(con, company.id).value_or(company);
}

// Replaces tokens such as @S1@ with their names; unknown tokens and all other text stay as they
// are.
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
    // A token needs at least one digit and a closing @. In "@S1@S2@" the first four characters are
    // the token and "S2@" remains plain text.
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
    // In "@S@S3@" the search goes on after the first "@S" and still finds "@S3@".
    pos = at + 2;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace detail

bool mark_closed(SQLite::Database& con, const store::Company& company, std::string_view run_date,
                 std::string_view source, std::string_view evidence_url, std::string_view reason,
                 std::string_view state) {
  // A restored company is exempt from being closed again, and an excluded one needs no second
  // entry. Nothing is written for them, and false tells the caller to carry on.
  if (company.biz_state == BIZ_STATE_RESTORED || company.status == store::CompanyStatus::EXCLUDED)
    return false;
  store::exclude_closed(con, company.id, state, detail::cut_chars(reason, kNoteChars), run_date);
  detail::FindingFields f;
  f.evidence_url = str(evidence_url);
  f.reason = str(reason);
  detail::record(con, company, run_date, source, VERDICT_CLOSED, f);
  return true;
}

void remember_bizno(SQLite::Database& con, const store::Company& company, std::string_view bizno) {
  if (bizno.empty() || !company.bizno.empty() || company.found_bizno == bizno) return;
  store::set_found_bizno(con, company.id, bizno);
}

// When writes is given it must be an open transaction; it is open again on return and when the
// engine throws.
std::string apply_detail(SQLite::Database& con, const ApplyOptions& options, const DetailOutcome& out,
                         std::string_view run_date, store::Transaction* writes) {
  // Verdicts of other companies applied earlier in this run may have changed the ledger.
  store::Company c = read_stored(con, out.company.id);
  const records::Evidence& ev = out.evidence;
  const bool google_done = ev.google_done.value_or(false);

  // Done before any branch, so that every outcome, no evidence included, takes the company off the
  // queue.
  close_queue_entry(con, c, ev, run_date);
  remember_links(con, c, ev, run_date);

  if (!out.response) {
    detail::FindingFields f;
    f.reason = str(kReasonNoEvidence);
    detail::record(con, c, run_date, SOURCE_DETAIL, VERDICT_NO_EVIDENCE, f);
    set_next_check(con, options.schedule, c, run_date);
    return str(VERDICT_NO_EVIDENCE);
  }
  const records::AnswerEnvelope& answer = *out.response;

  // The side results live in both forms of the answer.
  const auto* skipped = std::get_if<records::AnswerEnvelope::Skipped>(&answer.form);
  // A skipped answer has no verdict, only these three side results. Copying them into an empty
  // verdict lets the next steps treat both forms alike.
  records::Verdict decision;
  if (skipped) {
    decision.found_bizno = skipped->found_bizno;
    decision.closed = skipped->closed;
    decision.filled_ceo = skipped->filled_ceo;
  } else if (const records::Verdict* decided = answer.decision()) {
    decision = *decided;
  }

  remember_bizno(con, c, decision.found_bizno);

  if (decision.closed) {
    // When mark_closed declines, the check goes on as if no closure had been seen.
    std::string reason = fmt::format("{}\"{}\"", kClosedPrefix, decision.closed->phrase);
    if (mark_closed(con, c, run_date, SOURCE_DETAIL, decision.closed->where, reason,
                    BIZ_STATE_PRESUMED_CLOSED))
      return str(VERDICT_CLOSED);
  }

  if (decision.filled_ceo)
    c = detail::apply_filled_ceo(con, c, decision.filled_ceo->name, decision.filled_ceo->url);

  if (skipped) {
    detail::FindingFields f;
    f.reason = str(kReasonAiSkipped);
    detail::record(con, c, run_date, SOURCE_DETAIL, VERDICT_UNCONFIRMED, f);
    set_next_check(con, options.schedule, c, run_date);
    if (google_done) store::set_last_google(con, c.id, run_date);
    // The caller learns that the AI was skipped, while the finding just recorded says unconfirmed.
    return str(VERDICT_AI_SKIPPED);
  }

  // Second look: a number of this company may have gone to another company since the worker
  // built its table.
  std::string answer_rule_version = answer.rule_version;
  const SharedNames* names = &out.shared_names;
  // Declared outside the block because names may point into it until the reason is restored below.
  SharedMap again;
  if (options.risk_check) {
    again = detail::shared_map(con, c, ev);
    std::set<std::string> sent, now;
    for (const auto& [number, token] : out.shared) sent.insert(number);
    for (const auto& [number, token] : again.shared) now.insert(number);
    // Only the numbers count, not their tokens. Sent {A} against now {A, B} asks again; the same
    // numbers under other tokens do not, and the names that went with the first answer still fit
    // it.
    if (sent != now) {
      if (!out.engine) throw std::logic_error("detail outcome without its engine");
      // The engine may be a server far away: what is applied so far is committed first, so that
      // no other writer waits on our lock while the request runs.
      if (writes) writes->commit();
      records::AnswerEnvelope second;
      try {
        second = out.engine->request(c, ev, out.options, again.shared, false, answer.ai_result());
      } catch (...) {
        // The caller gets an open transaction back even on failure. What was committed before the
        // request stays.
        if (writes) writes->begin();
        throw;
      }
      if (writes) writes->begin();
      // Another program may have written the company meanwhile.
      c = read_stored(con, c.id);
      // The second answer replaces the verdict whole; the side results were already settled from
      // the first.
      const records::Verdict* decided = second.decision();
      decision = decided ? *decided : records::Verdict{};
      answer_rule_version = second.rule_version;
      names = &again.names;
    }
  }

  std::optional<store::CompanyStatus> status = decision.status;

  // Numbers a call showed to be wrong are never stored again.
  const std::set<std::string> bad = store::bad_numbers(con, c.id);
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
    // The added text starts with " / ", which is stripped again when there was no reason before
    // it.
    decision.reason = strip_spaces_slashes(decision.reason + str(kReasonBadNumber));
    // FOUND needs a number. If none is left, a homepage makes it PARTIAL, and without one the
    // status is unset, which ends in unconfirmed. With one of two numbers left it stays FOUND.
    if (decision.phone.empty() && decision.mobile.empty() && status == store::CompanyStatus::FOUND)
      status = decision.homepage.empty() ? std::nullopt : std::optional(store::CompanyStatus::PARTIAL);
  }

  detail::FindingFields f;
  f.confidence = str(records::grade_word(decision.match));
  f.homepage = decision.homepage;
  f.evidence_url = decision.evidence_url;
  // This must use the table that belongs to the answer in hand, as tokens looked up in another
  // table could name the wrong company.
  f.reason = detail::restore_names(decision.reason, *names);
  f.candidates = decision.candidates;
  f.rule_version = !decision.rule_version.empty() ? decision.rule_version : answer_rule_version;

  // Called only by the branches that accept the numbers; an unconfirmed finding is recorded
  // without them.
  auto with_numbers = [&]() {
    f.phone = decision.phone;
    f.mobile = decision.mobile;
    f.email = decision.email;
    f.phone_src = decision.phone_src;
    f.mobile_src = decision.mobile_src;
    f.snippet = decision.evidence_snippet;
    f.snippet_url = decision.snippet_url;
  };

  if (status == store::CompanyStatus::FOUND || status == store::CompanyStatus::PARTIAL) {
    detail::NewValues v;
    v.status = status;
    v.confidence = f.confidence;
    v.phone = decision.phone;
    v.mobile = decision.mobile;
    v.homepage = decision.homepage;
    v.email = decision.email;
    v.evidence_url = decision.evidence_url;
    v.phone_src = decision.phone_src;
    v.mobile_src = decision.mobile_src;
    const bool stored = detail::apply_values(con, options.schedule, c, run_date, v);
    // The finding names the verdict, not the resulting status: a PARTIAL answer with a new
    // homepage is recorded as PARTIAL although a FOUND company stays FOUND.
    std::string verdict = stored ? str(store::status_label(*status)) : str(VERDICT_NO_CHANGE);
    with_numbers();
    detail::record(con, c, run_date, SOURCE_DETAIL, verdict, f);
    return verdict;
  }

  // A review never pulls down a company that already has numbers, nor one that is excluded.
  if (status == store::CompanyStatus::REVIEW &&
      detail::status_rank(c.status) <= detail::status_rank(store::CompanyStatus::REVIEW)) {
    // If there is already a reason, up to two of these pages are added to it; otherwise a fixed
    // text explains the review.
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
    // c still holds the old status, so REVIEW is passed explicitly to get the right date.
    store::set_review(con, c.id,
                      next_check_date(options.schedule, c.first_seen, store::CompanyStatus::REVIEW, run_date),
                      run_date);
    with_numbers();
    // This fills the finding only; the company's own homepage is not passed on for a change.
    if (f.homepage.empty() && !js.empty()) f.homepage = js[0];
    detail::record(con, c, run_date, SOURCE_DETAIL, store::REVIEW, f);
    return str(store::REVIEW);
  }

  // Also reached by a review of a company that ranks higher, whose status and values stay as they
  // are.
  set_next_check(con, options.schedule, c, run_date);
  detail::record(con, c, run_date, SOURCE_DETAIL, VERDICT_UNCONFIRMED, f);
  return str(VERDICT_UNCONFIRMED);
}

int fix_dummy_phones(SQLite::Database& con) {
  store::Transaction tx(con, store::Transaction::Open::commit_callers);
  // The numbers alone are read for every found company; whole rows only for the placeholders.
  std::vector<std::int64_t> dummies;
  // Ids are gathered first, so that no row is changed while the query is still running.
  store::for_each_numbers_of_status(con, store::FOUND,
                                    [&](std::int64_t id, std::string_view phone, std::string_view mobile) {
                                      if ((!phone.empty() && analysis::is_dummy_phone(phone)) ||
                                          (!mobile.empty() && analysis::is_dummy_phone(mobile)))
                                        dummies.push_back(id);
                                    });
  int count = 0;
  for (const std::int64_t id : dummies) {
    const std::optional<store::Company> c = store::read_company(con, id);
    if (!c) continue;
    std::string phone = c->phone, mobile = c->mobile;
    if (!phone.empty() && analysis::is_dummy_phone(phone)) phone.clear();
    if (!mobile.empty() && analysis::is_dummy_phone(mobile)) mobile.clear();
    // The status is worked out from what is left: a real number gives FOUND, a homepage or email
    // PARTIAL, nothing UNFOUND.
    store::CompanyStatus status = store::CompanyStatus::UNFOUND;
    if (!phone.empty() || !mobile.empty())
      status = store::CompanyStatus::FOUND;
    else if (!c->homepage.empty() || !c->email.empty())
      status = store::CompanyStatus::PARTIAL;
    store::requeue_with_numbers(con, id, phone, mobile, status, kDummyReason);
    ++count;
  }
  tx.commit();
  return count;
}

int demote_reviews(SQLite::Database& con, bool homepage, bool place) {
  store::Transaction tx(con, store::Transaction::Open::commit_callers);
  int count = 0;
  // Only reviews whose newest review finding came from a detail check without a number.
  for (const auto& r : store::numberless_reviews(con, store::REVIEW, SOURCE_DETAIL)) {
    const bool place_case = r.reason.rfind(kPlacePrefix, 0) == 0;
    // place selects the reviews whose reason starts with the prefix, homepage all the others. With
    // homepage true and place false, the prefixed ones stay in review.
    if (!(place_case ? place : homepage)) continue;
    store::set_status(con, r.company_id, store::CompanyStatus::UNFOUND);
    ++count;
  }
  tx.commit();
  return count;
}

}  // namespace telvane::pipeline
