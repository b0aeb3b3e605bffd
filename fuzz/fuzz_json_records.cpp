// Arbitrary text as the JSON of each record the program exchanges (judging server answers,
// AI results, page and search records, evidence): reading either succeeds or throws, never
// crashes, and a record read, written and read again is written the same way.
#include <cstdint>
#include <exception>

#include <nlohmann/json.hpp>

#include "fuzz_common.h"
#include "records/evidence.h"
#include "records/judging.h"
#include "records/page_record.h"
#include "records/public_match.h"
#include "records/search_item.h"

using namespace telvane;

namespace {

template <class T>
void round_trip(const nlohmann::json& j) {
  T first;
  try {
    first = j.get<T>();
  } catch (const std::exception&) {
    return;  // a refused document: the callers report it
  }
  const nlohmann::json written = first;
  T second;
  try {
    second = written.get<T>();
  } catch (const std::exception&) {
    fuzzing::check(false);  // what we wrote ourselves must read back
  }
  const nlohmann::json again = second;
  fuzzing::check(again == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) return 0;
  round_trip<records::Evidence>(j);
  round_trip<records::Options>(j);
  round_trip<records::ReducedCompany>(j);
  round_trip<records::ExcludedEntry>(j);
  round_trip<records::AiResult>(j);
  round_trip<records::ScanAnswer>(j);
  round_trip<records::Verdict>(j);
  round_trip<records::Usage>(j);
  round_trip<records::AnswerEnvelope>(j);
  round_trip<records::PageRecord>(j);
  round_trip<records::SearchItem>(j);
  round_trip<records::PublicMatch>(j);
  try {
    (void)records::evidence_from_json_text(text);
  } catch (const std::exception&) {
  }
  return 0;
}
