/*
 * Turns the judging records into JSON and back, for nlohmann::json and ordered_json alike. Each
 * record has a write and a read template, which call those of nested records and share helpers for
 * keys that two records have in common. The mapping macro wraps them as to_json and from_json,
 * while the text functions go through dump_text and parse_text. Readers fill gaps with defaults;
 * RecordFormatError comes from the envelope reader and parse_text alone.
 */
#include "records/judging.h"

#include <type_traits>

#include "records/json_fields.h"

namespace telvane::records {

namespace {

using detail::count_of;
using detail::flag_of;
using detail::text_of;
using detail::texts_of;

// The key is written even without a notice, as null. The array carries no key names, so
// read_closed depends on where standing first and phrase second.
template <class J>
void write_closed(J& j, const std::optional<ClosedNotice>& c) {
  if (c)
    j["closed"] = J::array({c->where, c->phrase});
  else
    j["closed"] = nullptr;
}

template <class J>
void write_filled(J& j, const std::optional<FilledCeo>& f) {
  if (f) {
    J o = J::object();
    o["name"] = f->name;
    o["url"] = f->url;
    j["filled_ceo"] = std::move(o);
  } else {
    j["filled_ceo"] = nullptr;
  }
}

// An array of fewer than two elements counts as no notice, and elements past the second are
// ignored. An element that is not a string becomes empty text: ["site", 5] gives where "site" and
// an empty phrase.
template <class J>
std::optional<ClosedNotice> read_closed(const J& j) {
  auto it = j.find("closed");
  if (it == j.end() || !it->is_array() || it->size() < 2) return std::nullopt;
  auto text = [](const J& e) { return e.is_string() ? e.template get<std::string>() : std::string(); };
  return ClosedNotice{text((*it)[0]), text((*it)[1])};
}

// Any object makes a value, even one without keys: {} gives a FilledCeo of two empty strings, not
// nullopt.
template <class J>
std::optional<FilledCeo> read_filled(const J& j) {
  auto it = j.find("filled_ceo");
  if (it == j.end() || !it->is_object()) return std::nullopt;
  return FilledCeo{text_of(*it, "name"), text_of(*it, "url")};
}

// The answer keys an AI result and a verdict share, in this order.
template <class J, class R>
void write_answer_keys(J& j, const R& v) {
  j["match"] = grade_word(v.match);
  j["phone"] = v.phone;
  j["mobile"] = v.mobile;
  j["homepage"] = v.homepage;
  j["email"] = v.email;
  j["evidence_url"] = v.evidence_url;
  j["reason"] = v.reason;
}

template <class J, class R>
void read_answer_keys(const J& j, R& v) {
  // A missing or unknown grade reads as "없음", as from the AI judge itself.
  v.match = grade_of_word(text_of(j, "match")).value_or(MatchGrade::none);
  v.phone = text_of(j, "phone");
  v.mobile = text_of(j, "mobile");
  v.homepage = text_of(j, "homepage");
  v.email = text_of(j, "email");
  v.evidence_url = text_of(j, "evidence_url");
  v.reason = text_of(j, "reason");
}

// --- Options

template <class J>
void write(J& j, const Options& v) {
  j = J::object();
  j["review_homepage"] = v.review_homepage;
  j["ai_trim"] = v.ai_trim;
  j["ai_skip_no_phone"] = v.ai_skip_no_phone;
  j["exclude_numbers"] = v.exclude_numbers;
}

template <class J>
void read(const J& j, Options& v) {
  // Reset first, so that a reused v keeps nothing of its earlier value and a non-object leaves
  // plain defaults. The other record readers here start the same way.
  v = Options{};
  if (!j.is_object()) return;
  v.review_homepage = flag_of(j, "review_homepage");
  v.ai_trim = flag_of(j, "ai_trim");
  v.ai_skip_no_phone = flag_of(j, "ai_skip_no_phone");
  v.exclude_numbers = texts_of(j, "exclude_numbers");
}

// --- ReducedCompany

template <class J>
void write(J& j, const ReducedCompany& v) {
  j = J::object();
  j["name"] = v.name;
  j["name_norm"] = v.name_norm;
  j["ceo"] = v.ceo;
  j["ceo_norm"] = v.ceo_norm;
  j["business"] = v.business;
  j["address"] = v.address;
  j["bizno"] = v.bizno;
}

template <class J>
void read(const J& j, ReducedCompany& v) {
  v = ReducedCompany{};
  if (!j.is_object()) return;
  v.name = text_of(j, "name");
  v.name_norm = text_of(j, "name_norm");
  v.ceo = text_of(j, "ceo");
  v.ceo_norm = text_of(j, "ceo_norm");
  v.business = text_of(j, "business");
  v.address = text_of(j, "address");
  v.bizno = text_of(j, "bizno");
}

// --- ExcludedEntry

template <class J>
void write(J& j, const ExcludedEntry& v) {
  j = J::object();
  j["name"] = v.name;
  j["why"] = v.why;
}

template <class J>
void read(const J& j, ExcludedEntry& v) {
  v = ExcludedEntry{};
  if (!j.is_object()) return;
  v.name = text_of(j, "name");
  v.why = text_of(j, "why");
}

// --- AiResult

template <class J>
void write(J& j, const AiResult& v) {
  j = J::object();
  write_answer_keys(j, v);
  J ex = J::array();
  for (const auto& e : v.excluded) {
    J o;
    write(o, e);
    ex.push_back(std::move(o));
  }
  j["excluded"] = std::move(ex);
  // An absent list leaves the key out, while an empty one is written as []; the reader keeps the
  // two apart.
  if (v.matched) j["matched"] = *v.matched;
}

template <class J>
void read(const J& j, AiResult& v) {
  v = AiResult{};
  if (!j.is_object()) return;
  read_answer_keys(j, v);
  if (auto it = j.find("excluded"); it != j.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (!e.is_object()) continue;
      ExcludedEntry x;
      read(e, x);
      v.excluded.push_back(std::move(x));
    }
  }
  if (auto it = j.find("matched"); it != j.end() && it->is_array()) v.matched = texts_of(j, "matched");
}

// --- ScanAnswer

// The scan keys a scan answer and a verdict share.
template <class J, class R>
void write_scan_keys(J& j, const R& v) {
  j["found_bizno"] = v.found_bizno;
  write_closed(j, v.closed);
  write_filled(j, v.filled_ceo);
}

template <class J, class R>
void read_scan_keys(const J& j, R& v) {
  v.found_bizno = text_of(j, "found_bizno");
  v.closed = read_closed(j);
  v.filled_ceo = read_filled(j);
}

template <class J>
void write(J& j, const ScanAnswer& v) {
  j = J::object();
  write_scan_keys(j, v);
  if (v.rule_version) j["rule_version"] = *v.rule_version;
}

template <class J>
void read(const J& j, ScanAnswer& v) {
  v = ScanAnswer{};
  if (!j.is_object()) return;
  read_scan_keys(j, v);
  // Only a missing key leaves the optional absent; "rule_version": null makes it present with
  // empty text.
  if (j.contains("rule_version")) v.rule_version = text_of(j, "rule_version");
}

// --- Verdict

template <class J>
void write(J& j, const Verdict& v) {
  j = J::object();
  // With ordered_json the order of these steps is the order of the keys in the text, so moving one
  // changes the output. Plain nlohmann::json sorts by key instead.
  write_scan_keys(j, v);
  if (v.status)
    j["status"] = store::status_label(*v.status);
  else
    j["status"] = nullptr;
  write_answer_keys(j, v);
  j["candidates"] = v.candidates;
  j["js_pages"] = v.js_pages;
  j["phone_src"] = v.phone_src;
  j["mobile_src"] = v.mobile_src;
  j["notes"] = v.notes;
  j["safe_number"] = v.safe_number;
  j["rule_version"] = v.rule_version;
  j["evidence_snippet"] = v.evidence_snippet;
  j["snippet_url"] = v.snippet_url;
}

template <class J>
void read(const J& j, Verdict& v) {
  v = Verdict{};
  if (!j.is_object()) return;
  read_scan_keys(j, v);
  // A word that names no status reads as null: nothing usable, as the application took it.
  v.status = store::status_of_word(text_of(j, "status"));
  read_answer_keys(j, v);
  // This is JSON carried inside a string. Should the key hold a bare array such as [1, 2], text_of
  // turns it into the text "[1,2]".
  v.candidates = text_of(j, "candidates");
  v.js_pages = texts_of(j, "js_pages");
  v.phone_src = text_of(j, "phone_src");
  v.mobile_src = text_of(j, "mobile_src");
  v.notes = texts_of(j, "notes");
  v.safe_number = text_of(j, "safe_number");
  v.rule_version = text_of(j, "rule_version");
  v.evidence_snippet = text_of(j, "evidence_snippet");
  v.snippet_url = text_of(j, "snippet_url");
}

// --- Usage

template <class J>
void write(J& j, const Usage& v) {
  j = J::object();
  j["count"] = v.count;
  j["input_tokens"] = v.input_tokens;
  j["output_tokens"] = v.output_tokens;
  j["cache_read_tokens"] = v.cache_read_tokens;
  j["cache_write_tokens"] = v.cache_write_tokens;
}

template <class J>
void read(const J& j, Usage& v) {
  v = Usage{};
  if (!j.is_object()) return;
  v.count = count_of(j, "count");
  v.input_tokens = count_of(j, "input_tokens");
  v.output_tokens = count_of(j, "output_tokens");
  v.cache_read_tokens = count_of(j, "cache_read_tokens");
  v.cache_write_tokens = count_of(j, "cache_write_tokens");
}

// --- AnswerEnvelope

template <class J>
void write(J& j, const AnswerEnvelope& v) {
  j = J::object();
  auto put_ai = [&](const std::optional<AiResult>& ai) {
    if (ai) {
      J a;
      write(a, *ai);
      j["ai_result"] = std::move(a);
    } else {
      j["ai_result"] = nullptr;
    }
  };
  // Each form writes its own keys first; usage and rule_version follow for all of them. A skipped
  // answer has no ai_result key, whereas the other two write null when there is no AI result.
  std::visit(
      [&](const auto& form) {
        using F = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<F, AnswerEnvelope::Skipped>) {
          j["skipped"] = true;
          write_scan_keys(j, form);
        } else if constexpr (std::is_same_v<F, AnswerEnvelope::NeedFetch>) {
          j["need_fetch"] = form.url;
          put_ai(form.ai_result);
        } else {
          J d;
          write(d, form.decision);
          j["decision"] = std::move(d);
          put_ai(form.ai_result);
        }
      },
      v.form);
  J u;
  write(u, v.usage);
  j["usage"] = std::move(u);
  j["rule_version"] = v.rule_version;
}

template <class J>
void read(const J& j, AnswerEnvelope& v) {
  // The default form is Decided, the first type of the variant. A caller that catches an error
  // thrown below finds that in v, not its old content.
  v = AnswerEnvelope{};
  if (!j.is_object()) throw RecordFormatError("answer envelope is not an object");
  auto read_ai = [&]() -> std::optional<AiResult> {
    auto it = j.find("ai_result");
    if (it == j.end() || !it->is_object()) return std::nullopt;
    AiResult a;
    read(*it, a);
    return a;
  };
  // The forms are tried in this order and the first hit wins: {"skipped": true, "decision": {}}
  // reads as Skipped. A false skipped and a null or empty need_fetch fall through, so {"skipped":
  // false, "need_fetch": null, "decision": {}} becomes Decided. A NeedFetch therefore needs a
  // non-empty url to survive a round trip.
  if (flag_of(j, "skipped")) {
    AnswerEnvelope::Skipped s;
    read_scan_keys(j, s);
    v.form = std::move(s);
  } else if (auto nf = text_of(j, "need_fetch"); !nf.empty()) {
    v.form = AnswerEnvelope::NeedFetch{std::move(nf), read_ai()};
  } else if (auto it = j.find("decision"); it != j.end() && it->is_object()) {
    AnswerEnvelope::Decided d;
    read(*it, d.decision);
    d.ai_result = read_ai();
    v.form = std::move(d);
  } else {
    throw RecordFormatError("answer envelope holds none of skipped, need_fetch, decision");
  }
  if (auto it = j.find("usage"); it != j.end()) read(*it, v.usage);
  v.rule_version = text_of(j, "rule_version");
}

// Uses ordered_json to keep the key order set by write. This template and parse_text must stay
// below the write and read overloads: argument-dependent lookup does not search their unnamed
// namespace, so a template finds only those declared above it.
template <class T>
std::string dump_text(const T& v) {
  nlohmann::ordered_json j;
  write(j, v);
  return detail::compact_text(j);
}

template <class T>
T parse_text(std::string_view text, const char* what) {
  // With exceptions turned off, the parser returns a discarded value for malformed or empty text.
  // The object check is needed too, because the readers other than the envelope's accept a
  // non-object and leave defaults.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object())
    throw RecordFormatError(std::string(what) + " is not a JSON object");
  T v;
  read(j, v);
  return v;
}

}  // namespace

// The pointer leads into this envelope, so it is valid only until form changes to another
// alternative or the envelope is gone.
const Verdict* AnswerEnvelope::decision() const noexcept {
  const auto* decided = std::get_if<Decided>(&form);
  return decided ? &decided->decision : nullptr;
}

// Copies the result out, so unlike the pointer from decision() it may outlive the envelope.
std::optional<AiResult> AnswerEnvelope::ai_result() const {
  if (const auto* decided = std::get_if<Decided>(&form)) return decided->ai_result;
  if (const auto* need = std::get_if<NeedFetch>(&form)) return need->ai_result;
  return std::nullopt;
}

// These stand outside the unnamed namespace because they define the functions the header declares.
TELVANE_JSON_MAPPING(Options)
TELVANE_JSON_MAPPING(ReducedCompany)
TELVANE_JSON_MAPPING(ExcludedEntry)
TELVANE_JSON_MAPPING(AiResult)
TELVANE_JSON_MAPPING(ScanAnswer)
TELVANE_JSON_MAPPING(Verdict)
TELVANE_JSON_MAPPING(Usage)
TELVANE_JSON_MAPPING(AnswerEnvelope)

std::string to_json_text(const AnswerEnvelope& v) { return dump_text(v); }
std::string to_json_text(const Verdict& v) { return dump_text(v); }
std::string to_json_text(const ScanAnswer& v) { return dump_text(v); }
std::string to_json_text(const AiResult& v) { return dump_text(v); }

AnswerEnvelope envelope_from_json_text(std::string_view text) {
  return parse_text<AnswerEnvelope>(text, "answer envelope");
}
Verdict verdict_from_json_text(std::string_view text) { return parse_text<Verdict>(text, "verdict"); }
ScanAnswer scan_answer_from_json_text(std::string_view text) {
  return parse_text<ScanAnswer>(text, "scan answer");
}
}  // namespace telvane::records
