#pragma once
// The local rules engine: asks the AI judge on this PC and checks its proposal with the
// program's own rules (the number must stand in the evidence, survive the risk, identity and
// personal-number rules). The judging server runs exactly these functions.
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "judging/engine.h"
#include "judging/judge.h"

namespace telvane::analysis {
struct EvidenceView;
struct EvidenceChunk;
}  // namespace telvane::analysis

namespace telvane::judging {

// "@S", digits, "@": the token that stands for other companies' names (RE2 syntax).
inline constexpr std::string_view SHARED_TOKEN = "@S[0-9]+@";

// Options as the rules read them: bad numbers as a set of canonical numbers.
struct ReadOptions {
  bool review_homepage = false;
  bool ai_trim = false;
  bool ai_skip_no_phone = false;
  std::set<std::string> exclude_numbers;
};

ReadOptions read_options(const Options& options);

// Answers one request: the skipped form, the need-fetch form or the decided form. `judge` may be
// null only when no AI call is needed (an AI result is passed in, or the AI is skipped).
AnswerEnvelope judge_request(AiJudge* judge, const ReducedCompany& company, const Evidence& evidence,
                             const Options& options, const SharedTable& shared = {}, bool second_pass = false,
                             const std::optional<AiResult>& ai_result = std::nullopt);

Verdict decide(const ReducedCompany& company, const AiResult& ai, const Evidence& evidence,
               const ReadOptions& options, const SharedTable& shared);

// The AI-free scan (without rule_version), and the same answered on its own (with it).
ScanAnswer scan(const ReducedCompany& company, const Evidence& evidence, const ReadOptions& options);
ScanAnswer scan_request(const ReducedCompany& company, const Evidence& evidence);

// True when the evidence holds a number worth asking the AI about.
bool usable_phone(const Evidence& evidence, const std::set<std::string>& exclude_numbers);

// The judge's homepage when nobody has read it yet and the judge gave no number; else empty.
std::string need_second_look(const AiResult& ai, const Evidence& evidence);

// (excerpt, place) around the first appearance of the number, or two empty texts.
std::pair<std::string, std::string> snippet_of(std::string_view number, const Evidence& evidence,
                                               std::size_t width = 60, std::string_view source_type = {});

// Same over chunks already cut from the evidence.
std::pair<std::string, std::string> snippet_in(std::string_view number,
                                               const std::vector<analysis::EvidenceChunk>& chunks,
                                               std::size_t width = 60, std::string_view source_type = {});

// The verdict's candidates text: the judge's excluded list and a summary of every page.
std::string candidates_json(const AiResult& ai, const Evidence& evidence);

class LocalEngine final : public Engine {
 public:
  // Without a judge the engine serves scans only (and requests that pass an AI result back).
  explicit LocalEngine(std::shared_ptr<AiJudge> judge = nullptr);

  using Engine::request;
  using Engine::scan;
  AnswerEnvelope request(const ReducedCompany& company, const Evidence& evidence, const Options& options,
                         const SharedTable& shared = {}, bool second_pass = false,
                         const std::optional<AiResult>& ai_result = std::nullopt) override;
  ScanAnswer scan(const ReducedCompany& company, const Evidence& evidence) override;

  std::int64_t input_tokens() const override;
  std::int64_t output_tokens() const override;

  AiJudge* judge() const { return judge_.get(); }

 private:
  std::shared_ptr<AiJudge> judge_;
};

}  // namespace telvane::judging
