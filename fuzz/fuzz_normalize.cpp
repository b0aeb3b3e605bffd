// Feeds arbitrary bytes to the text and number functions and checks the promises callers
// rely on: valid UTF-8 out, canonical numbers only, scores in range, no crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/corp.h"
#include "analysis/normalize.h"
#include "util/utf8.h"

using namespace telvane;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Accepts two shapes. Two groups must be 4-4 digits starting 15 to 19, as in "1588-1234". Three
// groups must start with 0 and have 2 to 4, then 3 or 4, then 4 digits, as in "02-123-4567".
bool is_canonical(std::string_view n) {
  std::vector<std::size_t> groups;
  std::size_t len = 0;
  for (char c : n) {
    if (c == '-') {
      // A leading or doubled hyphen leaves the current group empty, which no canonical number has.
      if (len == 0) return false;
      groups.push_back(len);
      len = 0;
    } else if (c >= '0' && c <= '9') {
      ++len;
    } else {
      return false;
    }
  }
  groups.push_back(len);
  // The push above runs even for empty input, so back() has an element to read; "" gives one group
  // of length 0 and fails here.
  if (groups.back() != 4) return false;
  if (groups.size() == 2) return groups[0] == 4 && n[0] == '1' && n[1] >= '5';
  if (groups.size() != 3) return false;
  return n[0] == '0' && groups[0] >= 2 && groups[0] <= 4 && (groups[1] == 3 || groups[1] == 4);
}

void check_clean(const std::string& s) {
  check(util::is_valid_utf8(s));
  // Trimming takes characters off the ends only, so an equal size means there was nothing to trim.
  check(util::trim_space(s).size() == s.size());
  check(s.find("  ") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string cleaned = analysis::clean_text(text);
  check_clean(cleaned);

  const std::string name = analysis::norm_name(text);
  check(util::is_valid_utf8(name));
  check(!util::has_space(name));
  const std::string person = analysis::norm_person(text);
  check(util::is_valid_utf8(person) && !util::has_space(person));

  const std::vector<std::string> phones = analysis::find_phones(text);
  for (std::size_t i = 0; i < phones.size(); ++i) {
    check(is_canonical(phones[i]));
    for (std::size_t j = 0; j < i; ++j) check(phones[i] != phones[j]);
    // A canonical number fed back in must come out unchanged and alone, so stored numbers can be
    // scanned again without drifting.
    const std::vector<std::string> again = analysis::find_phones(phones[i]);
    check(again.size() == 1 && again[0] == phones[i]);
    (void)analysis::is_dummy_phone(phones[i]);
    (void)analysis::is_mobile(phones[i]);
  }
  const std::string one = analysis::normalize_phone(text);
  // When the first number found is a dummy the result must be empty; falling through to the second
  // number would fail this check.
  check(one.empty() || (!phones.empty() && one == phones.front() && !analysis::is_dummy_phone(one)));

  // Split the input in two to compare addresses with each other.
  const std::string_view a = text.substr(0, size / 2);
  // The cut is by bytes and may split a UTF-8 sequence, so both halves can be malformed even when
  // the whole input is well formed.
  const std::string_view b = text.substr(size / 2);
  const analysis::ParsedAddress pa = analysis::parse_address(a);
  check(util::is_valid_utf8(pa.raw));
  // Only the part of sigungu before its first space is looked up in raw; without a space the whole
  // value is.
  check(pa.sigungu.empty() || pa.raw.find(pa.sigungu.substr(0, pa.sigungu.find(' '))) != std::string::npos);
  check(pa.road.empty() || pa.raw.find(pa.road) != std::string::npos);
  const int score = analysis::address_match_score(a, b);
  check(score >= 0 && score <= 3);

  const std::string url = analysis::norm_url(text);
  const std::string domain = analysis::domain_of(text);
  check(domain.find('/') == std::string::npos && domain.find('?') == std::string::npos);
  check(url.starts_with(domain));
  check(util::is_valid_utf8(url));

  // The views are reused across fields in the order bizno, corpno, corp_kind, name, corp_list, so
  // one input reaches several branches of classify.
  analysis::CorpFields row{a, b, a, text, b};
  const auto [kind, reason] = analysis::classify(row);
  check(kind == "법인" || kind == "개인" || kind == "확인필요");
  // An empty reason is tolerated for "법인" only.
  check(!reason.empty() || kind == "법인");
  (void)analysis::is_masked(text);
  (void)util::to_lower(text);
  (void)util::fold_width(text);
  return 0;
}
