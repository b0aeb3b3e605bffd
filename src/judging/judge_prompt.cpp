/*
 * Builds what goes to the language model for a company and reads back what it reports. The system
 * instruction and the tool definition do not depend on the company; build_user_prompt adds the
 * part that does, with one running number across the registry record, local results, web results
 * and pages. normalize_answer turns the object the model passed to the tool into a
 * records::AiResult. Instruction, tool schema and normalize_answer agree on field names and Korean
 * words by spelling alone, so a renamed key or word has to change in all three.
 */
#include "judging/judge_prompt.h"

#include <algorithm>
#include <array>

#include <fmt/core.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "analysis/evidence_text.h"
#include "analysis/normalize.h"
#include "util/utf8.h"

namespace telvane::judging {

namespace {

// Caps on the results that reach the message, counted from the front of each list: a 17th web
// result is dropped. Pages have no such cap.
constexpr std::size_t kLocalItems = 5;
constexpr std::size_t kWebItems = 16;
constexpr std::string_view kIndent = "   ";
constexpr std::string_view kUnknown = "(미상)";
constexpr std::string_view kNoGoogleLink = "(구글이 주소를 알려 주지 않음 - 요약만 참고)";

// The grades the report tool offers, in the order it lists them.
constexpr std::array<records::MatchGrade, 4> kGrades = {records::MatchGrade::high,
                                                        records::MatchGrade::medium, records::MatchGrade::low,
                                                        records::MatchGrade::none};
// normalize_answer keeps only these words. They are spelled again in the tool's enum and in rule
// 10 of the instruction, so a word changed here alone would be thrown out of the model's answers.
constexpr std::array<std::string_view, 3> kMatchedItems = {"대표자", "주소", "사업자등록번호"};

// Rules 2 and 10 tie match to the number of matched items: two or more give 상, one gives 중. Rule
// 10 also covers masked names and works together with the hint that representative_line writes.
// The limit of three excluded entries in the last line is repeated as the tool's maxItems.
const char* const kSystemInstruction =
    "너는 한국 기업의 공개 연락처를 찾는 조사원이다.\n"
    "'대상 업체' 정보와 '근거 자료'를 보고, 근거 자료 중 대상 업체와 같은 회사의 것을 골라 연락처를 "
    "추출한다.\n"
    "\n"
    "규칙:\n"
    "1. 근거 자료에 글자 그대로 있는 값만 쓴다. 추측·조합·형식 변환으로 새 번호나 주소를 만들지 않는다.\n"
    "2. match는 같은 회사라는 확신 정도다.\n"
    "   - '상': 대표자명, 주소(시군구+도로명 수준), 사업자등록번호 중 2개 이상이 대상 업체와 일치\n"
    "   - '중': 상호와 업종은 맞지만 위 항목이 1개만 일치하거나 확인 불가\n"
    "   - '하': 상호만 같음 (동명 업체 가능성 높음)\n"
    "   - '없음': 대상 업체로 볼 근거 없음\n"
    "3. 이름이 비슷하지만 업종·지역·대표자가 다른 업체는 excluded에 넣고, 그 업체의 값은 하나도 가져오지 "
    "않는다.\n"
    "4. phone은 회사 대표전화(지역번호, 070, 050x, 15xx 등)이고 mobile은 010 등 휴대전화 번호다. 팩스 번호는 "
    "쓰지 않는다. 고객센터 번호는 대표전화로 써도 된다.\n"
    "5. 모회사·계열사, 입주한 건물, 포털 사이트의 번호는 대상 업체의 번호가 아니다. 이런 번호는 reason에만 "
    "적는다.\n"
    "6. homepage는 대상 업체가 직접 운영하는 사이트일 때만 쓴다. 기업정보·뉴스·블로그 URL은 evidence_url에 "
    "쓴다.\n"
    "7. 기업정보·뉴스·전화번호부 페이지 하단(푸터)에 있는 번호는 그 사이트 운영사의 번호다. 다만 요약이나 "
    "본문에서 대상 업체의 번호라고 분명히 밝힌 경우는 예외다.\n"
    "8. 대상 업체의 홈페이지로 보이는 사이트 하단에 상호, 대표자, 주소, 사업자등록번호가 적혀 있으면 가장 "
    "강한 "
    "근거다. 그 하단에 다른 법인(운영사, 계열사)이 적혀 있으면 그 번호는 대상 업체의 번호가 아니므로 "
    "reason에 "
    "적는다.\n"
    "9. 관공서(세무서, 구청, 시청 등)의 번호나 기업정보 사이트에 적힌 대행사 번호는 phone에 넣지 않는다.\n"
    "10. matched에는 대상 업체 정보와 근거 값이 실제로 같은 항목만 넣는다. 대표자는 이름이 같을 때만 넣는다. "
    "대상 업체의 대표자가 가려진 이름(예: 김**)이면 근거의 대표 이름이 성이 같고 글자 수가 같을 때 일치로 "
    "본다. "
    "이 판단은 매번 같은 방식으로 하고, 가려진 이름이라는 이유로 '중'으로 낮추지 않는다. 주소는 시군구와 "
    "도로명이 "
    "모두 같을 때만, 사업자등록번호는 대상 업체에 번호가 있고 같을 때만 넣는다. match는 matched가 2개 "
    "이상이면 "
    "상, 1개면 중으로 맞춘다.\n"
    "11. 구글 플레이 앱 정보의 '앱 지원' 항목은 개발자 본인의 연락처다. 개발자가 대상 업체(상호 또는 영문 "
    "이름)이고 주소나 다른 근거가 맞으면 그 번호를 phone으로 쓴다. 개발자가 다른 회사이면 쓰지 않는다.\n"
    "12. 다음 번호는 phone·mobile에 쓰지 않고 reason에만 적는다: 'F', 'F.', 'Fax', '팩스' 뒤의 번호; "
    "세무·회계·"
    "법무·노무·특허 사무소와 공유오피스·비즈니스센터의 번호; '02-1234-5678', '02-1234-1234' 같은 예시 번호; "
    "지원기관 이름이나 '센터 전화' 바로 뒤에 있는 번호(그 기관의 번호다).\n"
    "13. 캠퍼스타운·창업보육센터·입주기업 소개 페이지에 있는 그 밖의 번호와, 대표자가 아닌 사람 옆에 있는 "
    "010 "
    "번호는 그대로 보고하되 reason에 그 사실(기관, 이름)을 반드시 적는다. 사람이 확인한다.\n"
    "\n"
    "결과는 반드시 report_contact 도구로 보고한다. 값이 없으면 빈 문자열(\"\")로 둔다.\n"
    "reason은 짧은 한 문장(60자 안팎), excluded는 최대 3개까지만 적고 why도 짧게 쓴다.";

// Counts characters, not bytes: 김** is 5 bytes long but 3 characters, and the model is told the 3.
std::size_t code_point_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += util::decode_at(s, i).len) ++n;
  return n;
}

// Blank text becomes the unknown mark; other text comes back as it is, untrimmed.
std::string or_unknown(const std::string& v) {
  return std::string(util::trim_space(v)).empty() ? std::string(kUnknown) : v;
}

// A reported value as text; absent and null give empty.
std::string raw_text(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  // A value of another type is written as JSON, so the number 15881234 gives the text 15881234.
  // With the replace handler, broken UTF-8 is substituted where dump would otherwise throw.
  return it->is_string() ? it->get<std::string>()
                         : it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string text_value(const nlohmann::json& j, const char* key) {
  return std::string(util::trim_space(raw_text(j, key)));
}

}  // namespace

// Built on first use and kept until the program ends, so callers may hold the reference.
const std::string& system_instruction() {
  static const std::string text = kSystemInstruction;
  return text;
}

// ordered_json sends keys in the order they are inserted, so moving an assignment below changes
// what the model fills in first; plain nlohmann::json would sort them.
nlohmann::ordered_json report_tool_in_order() {
  using json = nlohmann::ordered_json;
  // A braced list becomes a JSON object when each element is a pair starting with a string, and an
  // array otherwise. The nested lists below rely on this too.
  auto str = [](const char* description) { return json{{"type", "string"}, {"description", description}}; };
  json properties = json::object();
  properties["matched"] = {
      {"type", "array"},
      {"items", {{"type", "string"}, {"enum", json::array({"대표자", "주소", "사업자등록번호"})}}},
      {"description", "대상 업체 정보와 근거 값이 실제로 같은 항목만"}};
  // grade_of_word has to understand each word that grade_word gives here, or a valid grade would
  // be read back as none.
  json grades = json::array();
  for (records::MatchGrade g : kGrades) grades.push_back(records::grade_word(g));
  properties["match"] = {
      {"type", "string"}, {"enum", std::move(grades)}, {"description", "같은 회사라는 확신 정도"}};
  properties["phone"] = str("회사 대표전화 (근거에 있는 그대로, 없으면 빈 문자열)");
  properties["mobile"] = str("휴대전화 번호 (없으면 빈 문자열)");
  properties["homepage"] = str("대상 업체가 운영하는 홈페이지 주소");
  properties["evidence_url"] = str("판단의 핵심 근거가 된 URL");
  properties["reason"] = str("판단 근거 짧은 한 문장");
  properties["excluded"] = {
      {"type", "array"},
      {"maxItems", 3},
      {"items",
       {{"type", "object"}, {"properties", {{"name", {{"type", "string"}}}, {"why", {{"type", "string"}}}}}}},
      {"description", "이름이 비슷하지만 다른 회사로 판단해 제외한 것"}};
  // excluded is not among the required keys: an answer without it is valid, and normalize_answer
  // then adds no entries.
  return json{{"name", std::string(REPORT_TOOL_NAME)},
              {"description", "대상 업체의 본인 확인 결과와 연락처를 보고한다."},
              {"input_schema",
               {{"type", "object"},
                {"properties", std::move(properties)},
                {"required", json::array({"matched", "match", "phone", "mobile", "homepage", "evidence_url",
                                          "reason"})}}}};
}

std::string representative_line(std::string_view ceo) {
  if (util::trim_space(ceo).empty()) return std::string(kUnknown);
  const std::string compact = analysis::norm_person(ceo);
  // The hint needs a readable surname and at least one star after it. A name starting with a star
  // has no surname to compare and a full name needs no hint, so both go out as written.
  if (compact.empty() || compact.front() == '*' || compact.find('*') == std::string::npos)
    return std::string(ceo);
  // decode_at gives the surname's length in bytes, 3 for a Hangul syllable. For a compact name of
  // 김** the surname is 김 and the length 3, so the model may accept a three-character name starting
  // with 김.
  const auto first = util::decode_at(compact, 0);
  const std::string surname = compact.substr(0, first.len);
  const std::size_t length = code_point_count(compact);
  return fmt::format("{} (가려진 이름: 성 '{}', 전체 {}글자. 근거의 대표 이름이 성이 같고 {}글자면 일치)",
                     ceo, surname, length, length);
}

std::string build_user_prompt(const records::ReducedCompany& company, const records::Evidence& evidence) {
  std::vector<std::string> lines;
  lines.push_back("[대상 업체]");
  lines.push_back("상호: " + company.name);
  lines.push_back("대표자: " + representative_line(company.ceo));
  lines.push_back("주요사업: " + or_unknown(company.business));
  lines.push_back("주소: " + or_unknown(company.address));
  // Without a registration number the line is left out, not marked unknown; rule 10 lets that item
  // match only when the company has one.
  if (!util::trim_space(company.bizno).empty()) lines.push_back("사업자등록번호: " + company.bizno);
  lines.push_back("\n[근거 자료]");

  int n = 0;
  if (evidence.public_match) {
    const auto& p = *evidence.public_match;
    lines.push_back(fmt::format("({}) 공정위 통신판매사업자 정보 (신뢰도 높은 공식 등록 정보)", ++n));
    lines.push_back(fmt::format("{}상호·대표자 일치 여부: {}", kIndent, p.reason));
    lines.push_back(fmt::format("{}주소: {}", kIndent, p.address));
    lines.push_back(fmt::format("{}전화: {}", kIndent, p.phone));
    lines.push_back(fmt::format("{}도메인: {}", kIndent, p.homepage));
    lines.push_back(fmt::format("{}사업자등록번호: {}", kIndent, p.bizno));
  }
  for (std::size_t i = 0; i < evidence.local.size() && i < kLocalItems; ++i) {
    const auto& it = evidence.local[i];
    // The road address wins, and the other address is used only when it is absent or empty.
    const std::string road = it.road_address.value_or("");
    const std::string address = road.empty() ? it.address.value_or("") : road;
    lines.push_back(fmt::format("({}) 네이버 지역 검색: {} | 분류 {} | 주소 {} | 링크 {}", ++n, it.title,
                                it.category.value_or(""), address, it.link));
  }
  for (std::size_t i = 0; i < evidence.web.size() && i < kWebItems; ++i) {
    const auto& it = evidence.web[i];
    // A result without a source is labelled as Naver.
    const bool google = it.src.value_or("") == "google";
    lines.push_back(fmt::format("({}) {} 웹 검색: {}", ++n, google ? "구글" : "네이버", it.title));
    lines.push_back(
        fmt::format("{}URL: {}", kIndent, it.link.empty() ? std::string(kNoGoogleLink) : it.link));
    lines.push_back(fmt::format("{}요약: {}", kIndent, it.description));
  }
  for (const auto& page : evidence.pages) {
    // Tested before the Play check, so a failed Play page is listed as a failure too. Failed pages
    // stay in the list with their reason.
    if (!page.ok) {
      lines.push_back(fmt::format("({}) 홈페이지 열람 실패 URL: {} (사유: {})", ++n, page.url, page.reason));
    } else if (analysis::page_is_play(page)) {
      lines.push_back(fmt::format("({}) 구글 플레이 앱 지원 정보 URL: {}", ++n, page.url));
      lines.push_back(page.snippet);
    } else {
      lines.push_back(fmt::format("({}) 홈페이지 발췌 URL: {}", ++n, page.url));
      lines.push_back(fmt::format("{}제목: {}", kIndent, page.title));
      lines.push_back(fmt::format("{}설명: {}", kIndent, page.meta.value_or("")));
      lines.push_back(fmt::format("{}--- 하단·연락처 관련 내용 ---", kIndent));
      lines.push_back(page.snippet);
    }
  }

  return fmt::format("{}", fmt::join(lines, "\n"));
}

records::AiResult normalize_answer(const nlohmann::json& reported) {
  records::AiResult r;
  // An answer that is not an object gives a default AiResult, not an error.
  if (!reported.is_object()) return r;
  r.match = records::grade_of_word(text_value(reported, "match")).value_or(records::MatchGrade::none);
  r.phone = text_value(reported, "phone");
  r.mobile = text_value(reported, "mobile");
  r.homepage = text_value(reported, "homepage");
  r.email = text_value(reported, "email");
  r.evidence_url = text_value(reported, "evidence_url");
  r.reason = text_value(reported, "reason");
  if (auto it = reported.find("excluded"); it != reported.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (!e.is_object()) continue;
      // Unlike the fields above, name and why keep their outer blanks.
      r.excluded.push_back({raw_text(e, "name"), raw_text(e, "why")});
    }
  }
  // r.matched is assigned only when an array was reported: a missing list leaves the default,
  // while an array without an allowed word gives an empty list. Words are compared exactly, so one
  // with a blank around it is dropped.
  if (auto it = reported.find("matched"); it != reported.end() && it->is_array()) {
    std::vector<std::string> kept;
    for (const auto& e : *it) {
      if (!e.is_string()) continue;
      const auto s = e.get<std::string>();
      if (std::find(kMatchedItems.begin(), kMatchedItems.end(), s) != kMatchedItems.end()) kept.push_back(s);
    }
    r.matched = std::move(kept);
  }
  return r;
}

}  // namespace telvane::judging
