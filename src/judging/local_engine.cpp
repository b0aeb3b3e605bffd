/*
 * Runs the rules around the AI judge's answer and packs the outcome in an AnswerEnvelope.
 * judge_request ends in one of three forms: skipped when the evidence holds no usable number, a
 * request to fetch the homepage the judge named, or a decided verdict. decide_view makes the
 * verdict in stages, each working on the numbers, grade and notes left by the one before, so their
 * order matters. The rules read one EvidenceView of the full evidence, even when the judge was
 * given a trimmed copy. LocalEngine holds the judge, which may be null as long as no call needs
 * it, and counts the calls.
 */
#include "judging/local_engine.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/core.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "analysis/candidates.h"
#include "analysis/evidence_text.h"
#include "analysis/identity.h"
#include "analysis/normalize.h"
#include "analysis/privacy.h"
#include "analysis/risk.h"
#include "analysis/source_type.h"
#include "analysis/text_scan.h"
#include "store/company.h"
#include "util/utf8.h"

namespace telvane::judging {

using records::MatchGrade;
using store::CompanyStatus;

namespace {

namespace st = analysis::source_type;

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  return fmt::format("{}", fmt::join(parts, sep));
}

// Blanks and slashes off both ends (a reason without a judge's sentence starts with " / ").
std::string strip_blank_slash(std::string_view s) {
  // Comparing single bytes cannot cut a Korean character, since no byte of a multi-byte UTF-8
  // character equals a blank or a slash.
  auto is_strip = [](char c) { return c == ' ' || c == '/'; };
  while (!s.empty() && is_strip(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_strip(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// With no judge's sentence and the notes a and b, the joined text " / a; b" is stripped to "a; b".
// Without notes the judge's text is returned untouched.
std::string reason_of(const std::string& judge_reason, const std::vector<std::string>& notes) {
  if (notes.empty()) return judge_reason;
  return strip_blank_slash(judge_reason + " / " + join(notes, "; "));
}

ScanAnswer scan_view(const ReducedCompany& company, const analysis::EvidenceView& view) {
  ScanAnswer s;
  auto id = analysis::scan_identity(company, view);
  s.found_bizno = id.bizno;
  s.closed = id.closed;
  auto [name, where] = analysis::find_full_ceo(company, view);
  // Stays unset when no full name was found; decide_view takes a set value as the order to replace
  // the representative.
  if (!name.empty()) s.filled_ceo = records::FilledCeo{name, where};
  return s;
}

// One of the judge's numbers, checked against the evidence: canonical, or empty with a note.
std::string verify_number(const std::string& value, const std::string& ev_text,
                          const std::set<std::string>& exclude, std::vector<std::string>& notes) {
  std::string n = analysis::normalize_phone(value);
  if (n.empty()) {
    // A blank value is dropped silently; only text that was really reported earns a note, cut to
    // 20 characters.
    const std::string cleaned = analysis::clean_text(value);
    if (!cleaned.empty())
      notes.push_back(fmt::format("번호 형식이 아니라 제외({})", util::first_chars(cleaned, 20)));
    return {};
  }
  // A number of its own: not digits inside a longer run (an account or registration number).
  if (!analysis::number_stands_in(ev_text, n)) {
    notes.push_back(fmt::format("근거에 없는 번호 제외({})", n));
    return {};
  }
  if (analysis::is_office_number(n, ev_text)) {
    notes.push_back(fmt::format("관공서(세무서 등) 번호로 보여 제외({})", n));
    return {};
  }
  // An exact text comparison, so the set must hold canonical numbers; read_options sees to that.
  if (exclude.count(n)) {
    notes.push_back(fmt::format("통화해 보니 틀린 번호로 표시된 번호라 제외({})", n));
    return {};
  }
  return n;
}

// Byte offset of the character `chars` characters before/after byte offset `pos`.
std::size_t back_chars(std::string_view s, std::size_t pos, std::size_t chars) {
  // Steps back one byte, then over continuation bytes (10xxxxxx) to the start of the character. In
  // 가나, one character back from offset 6 passes 5 and 4 and stops at 3.
  while (chars > 0 && pos > 0) {
    --pos;
    while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
    --chars;
  }
  return pos;
}

std::size_t forward_chars(std::string_view s, std::size_t pos, std::size_t chars) {
  while (chars > 0 && pos < s.size()) {
    pos += util::decode_at(s, pos).len;
    --chars;
  }
  return pos;
}

Verdict decide_view(const ReducedCompany& company_in, const AiResult& ai, const analysis::EvidenceView& view,
                    const ReadOptions& options, const SharedTable& shared) {
  const Evidence& evidence = *view.ev;
  // A copy, because a completed representative is written into it below. judge_request passes a
  // company that is already reduced, so reduce_company has to bear being applied twice.
  ReducedCompany company = reduce_company(company_in);
  std::vector<std::string> notes;

  std::string phone = verify_number(ai.phone, view.text, options.exclude_numbers, notes);
  std::string mobile = verify_number(ai.mobile, view.text, options.exclude_numbers, notes);
  // A mobile number reported as the phone moves to the mobile field, but only when that field is
  // empty; with both filled, each stays where it is.
  if (!phone.empty() && analysis::is_mobile(phone) && mobile.empty()) std::swap(phone, mobile);

  std::string homepage = analysis::clean_text(ai.homepage);
  if (!homepage.empty() && analysis::is_no_fetch(homepage)) homepage.clear();

  Verdict v;
  ScanAnswer s = scan_view(company, view);
  v.found_bizno = s.found_bizno;
  v.closed = s.closed;
  v.filled_ceo = s.filled_ceo;
  // Done before screening and identity checks, which receive this company and so work with the
  // full name. The note comes first because it quotes the old name.
  if (s.filled_ceo) {
    notes.push_back(fmt::format("대표자 보완 {}→{}", company.ceo, s.filled_ceo->name));
    company.ceo = s.filled_ceo->name;
    company.ceo_norm = analysis::norm_person(company.ceo);
  }

  std::vector<std::string> review;
  // Screening may change or empty either number, so the sources are classified only afterwards.
  // Its review list is used further down to hold back a high grade.
  if (!phone.empty() || !mobile.empty()) {
    auto r = analysis::screen(company, view, phone, mobile, homepage, notes, &shared);
    phone = std::move(r.phone);
    mobile = std::move(r.mobile);
    review = std::move(r.review);
  }

  const std::string evidence_url = analysis::clean_text(ai.evidence_url);
  std::string phone_src = phone.empty()
                              ? std::string()
                              : std::string(analysis::classify(phone, &evidence, evidence_url, homepage));
  std::string mobile_src = mobile.empty()
                               ? std::string()
                               : std::string(analysis::classify(mobile, &evidence, evidence_url, homepage));

  // Identity is checked with a single number: the phone, or the mobile when there is no phone.
  MatchGrade match =
      analysis::verify_identity(company, ai, view, phone.empty() ? mobile : phone, homepage, notes);

  // This stage can withdraw numbers and change the grade. A withdrawn number must lose its source
  // as well, or the verdict would name a source for an empty field.
  auto provided =
      analysis::provide_rules(company, evidence, phone, mobile, match, phone_src, mobile_src, notes);
  phone = std::move(provided.phone);
  mobile = std::move(provided.mobile);
  match = provided.match;
  if (phone.empty()) phone_src.clear();
  if (mobile.empty()) mobile_src.clear();

  // Warning signs lower only a high grade, and only by one step. A company with a number then
  // falls from FOUND to REVIEW, because medium with a number gives REVIEW below.
  if (!review.empty() && match == MatchGrade::high) {
    match = MatchGrade::medium;
    notes.push_back("의심 신호로 사람확인: " + join(review, " / "));
  }

  v.reason = reason_of(ai.reason, notes);
  v.candidates = candidates_json(ai, evidence);
  for (const auto& p : evidence.pages)
    if (p.ok && p.js_only) v.js_pages.push_back(p.url);

  const bool number = !phone.empty() || !mobile.empty();
  const bool js = !v.js_pages.empty();
  // High gives FOUND with a number and PARTIAL with just a homepage. High or medium with anything
  // else to show gives REVIEW, while a low grade gets there only through a page marked js_only.
  // The rest keeps no status. The comparison with medium relies on MatchGrade being declared in
  // rising order.
  std::optional<CompanyStatus> status;
  if (match == MatchGrade::high && number)
    status = CompanyStatus::FOUND;
  else if (match == MatchGrade::high && !homepage.empty())
    status = CompanyStatus::PARTIAL;
  else if (match >= MatchGrade::medium && (!homepage.empty() || number || js))
    status = CompanyStatus::REVIEW;
  else if (match != MatchGrade::none && js)
    status = CompanyStatus::REVIEW;

  // With review_homepage off, a REVIEW that has no number is withdrawn; PARTIAL is not touched.
  // When the homepage is empty, js is true, so js_pages has a first entry to quote.
  if (status == CompanyStatus::REVIEW && !number && !options.review_homepage) {
    status.reset();
    if (!homepage.empty() || js) {
      notes.push_back("홈페이지 후보만 있어 사람확인으로 넘기지 않음: " +
                      (homepage.empty() ? v.js_pages.front() : homepage));
      // The reason was built before this note existed, so it is built again.
      v.reason = reason_of(ai.reason, notes);
    }
  }

  v.status = status;
  v.match = match;
  v.phone = phone;
  v.mobile = mobile;
  v.homepage = homepage;
  // The judge's e-mail does not enter the verdict.
  v.email.clear();
  v.evidence_url = evidence_url;
  v.phone_src = phone_src;
  v.mobile_src = mobile_src;
  v.notes = notes;
  v.safe_number = analysis::is_050(phone) ? phone : std::string();
  v.rule_version = std::string(RULE_VERSION);

  std::vector<std::string> excerpts, places;
  auto add = [](std::vector<std::string>& list, const std::string& s) {
    // Phone and mobile often stand in the same passage, which is then kept once. Excerpts and
    // places are thinned out separately, so the two lists can differ in length and their positions
    // need not correspond.
    if (!s.empty() && std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
  };
  for (const auto& [n, src] : {std::pair{phone, phone_src}, std::pair{mobile, mobile_src}}) {
    if (n.empty()) continue;
    auto [excerpt, place] = snippet_in(n, view.chunks, 60, src);
    add(excerpts, excerpt);
    add(places, place);
  }
  v.evidence_snippet = join(excerpts, " / ");
  v.snippet_url = join(places, "\n");
  return v;
}

}  // namespace

ReadOptions read_options(const Options& options) {
  ReadOptions r;
  r.review_homepage = options.review_homepage;
  r.ai_trim = options.ai_trim;
  r.ai_skip_no_phone = options.ai_skip_no_phone;
  // Brought to canonical form because the checks compare whole strings; entries that are not phone
  // numbers are left out.
  for (const auto& n : options.exclude_numbers)
    if (auto canonical = analysis::normalize_phone(n); !canonical.empty())
      r.exclude_numbers.insert(canonical);
  return r;
}

bool usable_phone(const Evidence& evidence, const std::set<std::string>& exclude_numbers) {
  // A phone in the public record settles the question before the dummy, excluded and office tests,
  // which apply to numbers found in the text.
  if (evidence.public_match && !evidence.public_match->phone.empty()) return true;
  const std::string text = analysis::evidence_text(evidence);
  for (const auto& found : analysis::find_phones(text)) {
    const std::string n = analysis::normalize_phone(found);
    if (n.empty() || analysis::is_dummy_phone(n) || exclude_numbers.count(n)) continue;
    if (analysis::is_office_number(n, text)) continue;
    return true;
  }
  return false;
}

// Returns the homepage to fetch, or empty when no second look is needed: a number was already
// reported, the address is not to be fetched, or the page is already in the evidence. A page that
// failed to load counts as present, so it is not requested again. Addresses are compared
// normalised, but the judge's own spelling is returned.
std::string need_second_look(const AiResult& ai, const Evidence& evidence) {
  const std::string& hp = ai.homepage;
  if (hp.empty() || !ai.phone.empty() || !ai.mobile.empty()) return {};
  if (analysis::is_no_fetch(hp)) return {};
  const std::string target = analysis::norm_url(hp);
  for (const auto& p : evidence.pages)
    if (analysis::norm_url(p.url) == target) return {};
  return hp;
}

std::pair<std::string, std::string> snippet_of(std::string_view number, const Evidence& evidence,
                                               std::size_t width, std::string_view source_type) {
  if (number.empty()) return {};
  return snippet_in(number, analysis::evidence_chunks(evidence), width, source_type);
}

std::pair<std::string, std::string> snippet_in(std::string_view number,
                                               const std::vector<analysis::EvidenceChunk>& chunks,
                                               std::size_t width, std::string_view source_type) {
  if (number.empty()) return {};
  std::vector<const analysis::EvidenceChunk*> order;
  // For these sources the pages are searched before the other evidence, so the excerpt comes from
  // the kind of place the number is credited to. The order within each group is kept, and the
  // first chunk containing the number wins.
  const bool pages_first = source_type == st::HOMEPAGE || source_type == st::PLAY || source_type == st::OTHER;
  if (pages_first) {
    for (const auto& c : chunks)
      if (c.is_page()) order.push_back(&c);
    for (const auto& c : chunks)
      if (!c.is_page()) order.push_back(&c);
  } else {
    for (const auto& c : chunks) order.push_back(&c);
  }
  const std::size_t number_chars = number.size();  // canonical numbers are ASCII
  for (const auto* c : order) {
    const std::string_view hay = c->snippet && !c->snippet->empty() ? std::string_view(*c->snippet) : c->text;
    const auto spans = analysis::number_spans(hay, number);
    if (spans.empty()) continue;
    const std::size_t p = spans.front();
    // The window is cut by characters, so Korean text is not split. With width 60 and an 11-digit
    // number it runs from 60 characters before the number to 41 after its start, which is the
    // number and 30 more. It shortens at the ends of the text.
    const std::size_t from = back_chars(hay, p, width);
    const std::size_t to = forward_chars(hay, p, number_chars + width / 2);
    return {analysis::clean_text(hay.substr(from, to - from)), c->where()};
  }
  // A number found in no chunk gives two empty texts, which decide_view's add ignores.
  return {};
}

std::string candidates_json(const AiResult& ai, const Evidence& evidence) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  nlohmann::ordered_json excluded = nlohmann::ordered_json::array();
  for (const auto& e : ai.excluded) excluded.push_back(e);
  j["excluded"] = std::move(excluded);
  nlohmann::ordered_json pages = nlohmann::ordered_json::array();
  for (const auto& p : evidence.pages) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["url"] = p.url;
    o["ok"] = p.ok;
    o["reason"] = p.reason;
    o["js_only"] = p.js_only;
    if (analysis::page_is_play(p)) {
      std::string dev(analysis::page_meta(p));
      // Removes each occurrence of the label, leaving the developer's details; every pass shortens
      // the text, so the loop ends.
      for (std::size_t at; (at = dev.find("개발자:")) != std::string::npos;)
        dev.erase(at, std::string_view("개발자:").size());
      o["play"] = true;
      o["dev"] = std::string(util::trim_space(dev));
    }
    pages.push_back(std::move(o));
  }
  j["pages"] = std::move(pages);
  // Page and model text may hold broken UTF-8; the replace handler keeps dump from throwing on it.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

ScanAnswer scan(const ReducedCompany& company, const Evidence& evidence, const ReadOptions&) {
  return scan_view(reduce_company(company), analysis::view_of(evidence));
}

// The rule version is set here and not in scan, whose answer leaves it unset.
ScanAnswer scan_request(const ReducedCompany& company, const Evidence& evidence) {
  ScanAnswer s = scan(company, evidence, ReadOptions{});
  s.rule_version = std::string(RULE_VERSION);
  return s;
}

Verdict decide(const ReducedCompany& company, const AiResult& ai, const Evidence& evidence,
               const ReadOptions& options, const SharedTable& shared) {
  // Builds a view of its own for direct callers; judge_request already has one and goes straight
  // to decide_view.
  return decide_view(company, ai, analysis::view_of(evidence), options, shared);
}

// A given ai_result goes directly to the decision, with no judge call and no usage. Otherwise the
// first pass may answer NeedFetch; the caller can then come back with more evidence and
// second_pass set, which asks the judge again but counts as 0 calls.
AnswerEnvelope judge_request(AiJudge* judge, const ReducedCompany& company_in, const Evidence& evidence,
                             const Options& options, const SharedTable& shared, bool second_pass,
                             const std::optional<AiResult>& ai_result) {
  const ReadOptions ro = read_options(options);
  const ReducedCompany company = reduce_company(company_in);
  const analysis::EvidenceView view = analysis::view_of(evidence);
  AnswerEnvelope env;
  env.rule_version = std::string(RULE_VERSION);
  auto skipped_of = [](const ScanAnswer& s) {
    return AnswerEnvelope::Skipped{s.found_bizno, s.closed, s.filled_ceo};
  };

  AiResult ai;
  if (ai_result) {
    ai = *ai_result;
  } else {
    // Comes before the null check, so evidence without a usable number can be answered even with
    // no judge.
    if (ro.ai_skip_no_phone && !usable_phone(evidence, ro.exclude_numbers)) {
      env.form = skipped_of(scan_view(company, view));
      return env;
    }
    if (!judge) throw std::logic_error("local engine has no AI judge");

    // The judge sees the completed name, while company keeps the original: decide_view finds the
    // full name itself and notes the change from old to new.
    ReducedCompany target = company;
    if (auto [full, where] = analysis::find_full_ceo(company, view); !full.empty()) {
      target.ceo = full;
      target.ceo_norm = analysis::norm_person(full);
    }

    // Read before the call for judges that keep no figures per call. The calling thread's own
    // figures are preferred below, since a difference of totals also takes in what other threads
    // used meanwhile.
    const std::int64_t in_before = judge->input_tokens();
    const std::int64_t out_before = judge->output_tokens();
    // Trimming affects only what the judge reads; the view used for the decision was built from
    // the full evidence.
    if (ro.ai_trim)
      ai = judge->judge(target, analysis::trim_evidence(company, evidence));
    else
      ai = judge->judge(target, evidence);
    if (auto u = judge->last_usage()) {
      env.usage.input_tokens = u->first;
      env.usage.output_tokens = u->second;
      if (auto c = judge->last_cache()) {
        env.usage.cache_read_tokens = c->first;
        env.usage.cache_write_tokens = c->second;
      }
    } else {
      env.usage.input_tokens = judge->input_tokens() - in_before;
      env.usage.output_tokens = judge->output_tokens() - out_before;
    }
    env.usage.count = second_pass ? 0 : 1;

    // A second pass always goes on to a decision, so a homepage that is still missing cannot cause
    // an endless round of fetches.
    if (!second_pass) {
      if (auto url = need_second_look(ai, evidence); !url.empty()) {
        env.form = AnswerEnvelope::NeedFetch{std::move(url), ai};
        return env;
      }
    }
  }

  env.form = AnswerEnvelope::Decided{decide_view(company, ai, view, ro, shared), ai};
  return env;
}

LocalEngine::LocalEngine(std::shared_ptr<AiJudge> judge) : judge_(std::move(judge)) {}

AnswerEnvelope LocalEngine::request(const ReducedCompany& company, const Evidence& evidence,
                                    const Options& options, const SharedTable& shared, bool second_pass,
                                    const std::optional<AiResult>& ai_result) {
  AnswerEnvelope env =
      judge_request(judge_.get(), company, evidence, options, shared, second_pass, ai_result);
  // Reached only when judge_request returns; a judge that throws leaves the call count unchanged.
  add_calls(env.usage.count);
  return env;
}

ScanAnswer LocalEngine::scan(const ReducedCompany& company, const Evidence& evidence) {
  return scan_request(company, evidence);
}

std::int64_t LocalEngine::input_tokens() const { return judge_ ? judge_->input_tokens() : 0; }
std::int64_t LocalEngine::output_tokens() const { return judge_ ? judge_->output_tokens() : 0; }

}  // namespace telvane::judging
