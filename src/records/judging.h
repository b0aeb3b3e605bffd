#pragma once
// The records of judging: what goes to an engine and what comes back. The judging server
// receives and returns exactly these records as JSON, so each has one mapping here.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/match_grade.h"
#include "store/company_status.h"
#include "util/throw_trace.h"

namespace telvane::records {

// A JSON text that does not hold the record it should (for instance an answer envelope of
// none of its three forms).
class RecordFormatError : public std::runtime_error, public util::ThrowSite {
 public:
  explicit RecordFormatError(const std::string& message) : std::runtime_error(message) {}
};

// Canonical number -> "@S{n}@" token of another company using it.
using SharedTable = std::map<std::string, std::string>;

// Judging options; a missing key reads as false (or an empty list).
struct Options {
  bool review_homepage = false;
  bool ai_trim = false;
  bool ai_skip_no_phone = false;
  std::vector<std::string> exclude_numbers;  // sorted bad numbers of the company

  bool operator==(const Options&) const = default;
};

// The only company values that enter an engine or leave this PC.
struct ReducedCompany {
  std::string name;
  std::string name_norm;
  std::string ceo;
  std::string ceo_norm;
  std::string business;
  std::string address;
  std::string bizno;

  bool operator==(const ReducedCompany&) const = default;
};

struct ExcludedEntry {
  std::string name;
  std::string why;

  bool operator==(const ExcludedEntry&) const = default;
};

// What the AI judge proposes, already normalised.
struct AiResult {
  MatchGrade match = MatchGrade::none;
  std::string phone;
  std::string mobile;
  std::string homepage;
  std::string email;
  std::string evidence_url;
  std::string reason;
  std::vector<ExcludedEntry> excluded;
  std::optional<std::vector<std::string>> matched;  // absent when the judge gave none

  bool operator==(const AiResult&) const = default;
};

// A closure notice: where it was found (URL or source label) and the phrase. JSON: [where, phrase].
struct ClosedNotice {
  std::string where;
  std::string phrase;

  bool operator==(const ClosedNotice&) const = default;
};

// The full name of a masked representative found in the evidence.
struct FilledCeo {
  std::string name;
  std::string url;

  bool operator==(const FilledCeo&) const = default;
};

struct ScanAnswer {
  std::string found_bizno;
  std::optional<ClosedNotice> closed;
  std::optional<FilledCeo> filled_ceo;
  std::optional<std::string> rule_version;  // only when the scan is answered on its own

  bool operator==(const ScanAnswer&) const = default;
};

struct Verdict {
  std::string found_bizno;
  std::optional<ClosedNotice> closed;
  std::optional<FilledCeo> filled_ceo;
  std::optional<store::CompanyStatus> status;  // FOUND, PARTIAL, REVIEW, or null: nothing usable
  MatchGrade match = MatchGrade::none;
  std::string phone;
  std::string mobile;
  std::string homepage;
  std::string email;  // always empty
  std::string evidence_url;
  std::string reason;
  std::string candidates;  // JSON text
  std::vector<std::string> js_pages;
  std::string phone_src;
  std::string mobile_src;
  std::vector<std::string> notes;
  std::string safe_number;
  std::string rule_version;
  std::string evidence_snippet;
  std::string snippet_url;

  bool operator==(const Verdict&) const = default;
};

struct Usage {
  std::int64_t count = 0;
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::int64_t cache_read_tokens = 0;
  std::int64_t cache_write_tokens = 0;

  bool operator==(const Usage&) const = default;
};

// An engine's answer: exactly one of three forms, each with the usage and the rule version.
struct AnswerEnvelope {
  // Final: the verdict, with the AI result it was decided on.
  struct Decided {
    Verdict decision;
    std::optional<AiResult> ai_result;

    bool operator==(const Decided&) const = default;
  };
  // The judge named a homepage nobody has read yet: read `url` first, then ask again.
  struct NeedFetch {
    std::string url;
    std::optional<AiResult> ai_result;

    bool operator==(const NeedFetch&) const = default;
  };
  // The evidence holds no usable number and the AI was not asked: only the scan's findings.
  struct Skipped {
    std::string found_bizno;
    std::optional<ClosedNotice> closed;
    std::optional<FilledCeo> filled_ceo;

    bool operator==(const Skipped&) const = default;
  };

  std::variant<Decided, NeedFetch, Skipped> form;
  Usage usage;
  std::string rule_version;

  // The verdict of the decided form, else null.
  const Verdict* decision() const noexcept;
  // The AI result of the need-fetch and decided forms; none when skipped or not given.
  std::optional<AiResult> ai_result() const;

  bool operator==(const AnswerEnvelope&) const = default;
};

void to_json(nlohmann::json& j, const Options& v);
void to_json(nlohmann::ordered_json& j, const Options& v);
void from_json(const nlohmann::json& j, Options& v);
void from_json(const nlohmann::ordered_json& j, Options& v);

void to_json(nlohmann::json& j, const ReducedCompany& v);
void to_json(nlohmann::ordered_json& j, const ReducedCompany& v);
void from_json(const nlohmann::json& j, ReducedCompany& v);
void from_json(const nlohmann::ordered_json& j, ReducedCompany& v);

void to_json(nlohmann::json& j, const ExcludedEntry& v);
void to_json(nlohmann::ordered_json& j, const ExcludedEntry& v);
void from_json(const nlohmann::json& j, ExcludedEntry& v);
void from_json(const nlohmann::ordered_json& j, ExcludedEntry& v);

void to_json(nlohmann::json& j, const AiResult& v);
void to_json(nlohmann::ordered_json& j, const AiResult& v);
void from_json(const nlohmann::json& j, AiResult& v);
void from_json(const nlohmann::ordered_json& j, AiResult& v);

void to_json(nlohmann::json& j, const ScanAnswer& v);
void to_json(nlohmann::ordered_json& j, const ScanAnswer& v);
void from_json(const nlohmann::json& j, ScanAnswer& v);
void from_json(const nlohmann::ordered_json& j, ScanAnswer& v);

void to_json(nlohmann::json& j, const Verdict& v);
void to_json(nlohmann::ordered_json& j, const Verdict& v);
void from_json(const nlohmann::json& j, Verdict& v);
void from_json(const nlohmann::ordered_json& j, Verdict& v);

void to_json(nlohmann::json& j, const Usage& v);
void to_json(nlohmann::ordered_json& j, const Usage& v);
void from_json(const nlohmann::json& j, Usage& v);
void from_json(const nlohmann::ordered_json& j, Usage& v);

// Reading throws RecordFormatError for an object of none of the three forms.
void to_json(nlohmann::json& j, const AnswerEnvelope& v);
void to_json(nlohmann::ordered_json& j, const AnswerEnvelope& v);
void from_json(const nlohmann::json& j, AnswerEnvelope& v);
void from_json(const nlohmann::ordered_json& j, AnswerEnvelope& v);

// Compact JSON texts (non-ASCII written as itself) and their readers; the readers throw
// RecordFormatError for text that is not a JSON object of the record.
std::string to_json_text(const AnswerEnvelope& v);
std::string to_json_text(const Verdict& v);
std::string to_json_text(const ScanAnswer& v);
std::string to_json_text(const AiResult& v);
AnswerEnvelope envelope_from_json_text(std::string_view text);
Verdict verdict_from_json_text(std::string_view text);
ScanAnswer scan_answer_from_json_text(std::string_view text);

}  // namespace telvane::records
