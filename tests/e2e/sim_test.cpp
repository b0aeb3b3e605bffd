// The sample world itself: the model's reading of a judging prompt, and the telvane-sim program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "kit/run_program.h"
#include "kit/workbook_files.h"
#include "llm_reader.h"
#include "sheets/list_reader.h"

namespace telvane::e2e {
namespace {

namespace fs = std::filesystem;

// Builds a judging prompt around one fixed target, so the cases differ only in their evidence. The
// values the evidence has to agree with are the name 한빛정밀, the representative 김정후 and the address
// 별망로 123. The evidence goes last because it fills the section opened by its heading.
std::string prompt(const std::string& evidence) {
  return "[대상 업체]\n상호: (주)한빛정밀\n대표자: 김정후\n주요사업: 정밀 기계부품 제조\n"
         "주소: 경기도 안산시 단원구 별망로 123\n사업자등록번호: 134-81-23457\n\n[근거 자료]\n" +
         evidence;
}

// Runs both halves of the model's work: the prompt text is parsed first, then the parsed form is
// turned into the answer, which report_for writes into the object passed by reference.
nlohmann::json report(const std::string& text) {
  nlohmann::json out;
  sim::report_for(sim::read_prompt(text), out);
  return out;
}

// One evidence text with the four answers expected for it. An empty string means the field must
// come back empty, not that it goes unchecked. Test names come from the position in the list, so
// inserting a case renumbers those after it.
struct ReadingCase {
  const char* what;
  std::string evidence;
  std::string phone, mobile, match, homepage;
};

class ModelReading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(ModelReading, ReportsWhatTheEvidenceSays) {
  const auto& c = GetParam();
  const auto r = report(prompt(c.evidence));
  EXPECT_EQ(r["phone"], c.phone);
  EXPECT_EQ(r["mobile"], c.mobile);
  EXPECT_EQ(r["match"], c.match);
  EXPECT_EQ(r["homepage"], c.homepage);
  // Three of these keys, matched, evidence_url and reason, have no expected value in the cases;
  // they only have to be present in every answer, including the one where nothing was found.
  for (const char* key : {"matched", "match", "phone", "mobile", "homepage", "evidence_url", "reason"})
    EXPECT_TRUE(r.contains(key)) << key;
}

// Used both inside the evidence and as the expected homepage, so a match compares the whole
// address down to its trailing slash.
const std::string kHome = "http://127.0.0.9:8080/";

// The match grade follows how much agrees. With name, representative and address the answer is 상;
// with the name alone it is 하, where the phone 051-744-2200 is still reported but the homepage
// stays empty. In the third case 043-230-1000 comes first and 043-230-1202 belongs to a neighbour,
// so 043-230-1201 on the company's own line wins; its page is not taken as a homepage.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelReading,
    ::testing::Values(
        ReadingCase{"footer phone, not the fax beside it",
                    "(1) 홈페이지 발췌 URL: " + kHome +
                        "\n   제목: (주)한빛정밀\n   설명: \n   --- 하단·연락처 관련 내용 ---\n"
                        "상호: (주)한빛정밀 | 대표: 김정후 | 주소: 경기도 안산시 단원구 별망로 123\nTEL "
                        "031-491-2345 | FAX 031-491-2346",
                    "031-491-2345", "", "상", kHome},
        ReadingCase{"the number after F. is the fax even when it comes first in digits",
                    "(1) 홈페이지 발췌 URL: " + kHome +
                        "\n   제목: (주)한빛정밀\n   --- 하단·연락처 관련 내용 ---\n"
                        "(주)한빛정밀 대표 김정후 별망로 123 F. 031-491-2340 T. 031-491-2345",
                    "031-491-2345", "", "상", kHome},
        ReadingCase{"a centre's own line is skipped; the number by the name is taken",
                    "(1) 홈페이지 발췌 URL: http://127.0.0.3/t\n   제목: 입주기업 소개\n   --- 하단·연락처 "
                    "관련 내용 ---\n"
                    "센터 전화 043-230-1000\n(주)셀로직 043-230-1202\n(주)한빛정밀 대표 김정후 043-230-1201\n"
                    "주소 별망로 123",
                    "043-230-1201", "", "상", ""},
        ReadingCase{"only the name agrees: a namesake, no homepage",
                    "(1) 홈페이지 발췌 URL: " + kHome +
                        "\n   제목: 한빛정밀 부산\n   --- 하단·연락처 관련 내용 ---\n"
                        "한빛정밀 | 대표 정유나 | 부산광역시 해운대구 센텀중앙로 97 | 전화 051-744-2200",
                    "051-744-2200", "", "하", ""},
        ReadingCase{"nothing names the company",
                    "(1) 네이버 웹 검색: 다른 회사\n   URL: http://x/\n   요약: 02-555-1234", "", "", "없음",
                    ""},
        ReadingCase{"only a mobile number",
                    "(1) 홈페이지 발췌 URL: " + kHome +
                        "\n   제목: (주)한빛정밀\n   --- 하단·연락처 관련 내용 ---\n"
                        "(주)한빛정밀 | 대표 김정후 | 별망로 123 | 대표 휴대폰 010-4821-7730",
                    "", "010-4821-7730", "상", kHome}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The evidence has the target's name but another representative, 정유나 instead of 김정후. Such a
// company has to be listed under excluded as well. The size is asserted before the first entry is
// read.
TEST(ModelReading, NamesakeIsListedAsExcluded) {
  const auto r = report(prompt(
      "(1) 네이버 웹 검색: 한빛정밀 부산\n   URL: http://b/\n   요약: 한빛정밀 대표 정유나 051-744-2200"));
  ASSERT_TRUE(r["excluded"].is_array());
  ASSERT_EQ(r["excluded"].size(), 1u);
  EXPECT_EQ(r["excluded"][0]["name"], "한빛정밀");
}

// A masked name keeps its stars and loses the explanation in parentheses, so the representative is
// 강**. The placeholder (미상) and a line that is absent, here the registration number, both become
// an empty string. Each numbered heading starts an item, and its wording decides the kind.
TEST(ModelReading, ReadsTheTargetFromThePrompt) {
  const auto p = sim::read_prompt(
      "[대상 업체]\n상호: 주식회사 누리바이오\n대표자: 강** (가려진 이름: 성 '강', 전체 3글자. 근거의 대표 "
      "이름이 성이 같고 "
      "3글자면 일치)\n주요사업: (미상)\n주소: (미상)\n\n[근거 자료]\n(1) 네이버 지역 검색: 누리바이오 | 분류 "
      "x\n"
      "(2) 구글 웹 검색: 누리\n   URL: (구글이 주소를 알려 주지 않음 - 요약만 참고)\n   요약: s");
  EXPECT_EQ(p.target.name, "주식회사 누리바이오");
  EXPECT_EQ(p.target.ceo, "강**");
  EXPECT_EQ(p.target.address, "");
  EXPECT_EQ(p.target.bizno, "");
  ASSERT_EQ(p.items.size(), 2u);
  EXPECT_EQ(p.items[0].kind, sim::ItemKind::local);
  EXPECT_EQ(p.items[1].kind, sim::ItemKind::web);
}

// Four digit groups go in and one comes out. 134-81-234571 is a registration-like run, and
// 9031-491-2345 contains 031-491-2345 only behind a leading 9, so neither may yield a phone number
// cut from its middle.
TEST(ModelReading, ContactNumbersSkipSamplesAndLongerDigitRuns) {
  const auto numbers =
      sim::contact_numbers("예: 02-1234-5678 / 사업자 134-81-234571 / 문의 1661-2840 / 9031-491-2345");
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_EQ(numbers[0].text, "1661-2840");
}

// The content of a message may be a plain string or a list of text blocks. Blocks are joined with
// nothing between them, so a and b give ab, and a request without messages gives an empty string.
TEST(ModelReading, UserTextFromStringOrBlocks) {
  EXPECT_EQ(sim::user_text_of(nlohmann::json::parse(R"({"messages":[{"role":"user","content":"abc"}]})")),
            "abc");
  EXPECT_EQ(
      sim::user_text_of(nlohmann::json::parse(
          R"({"messages":[{"role":"user","content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}]})")),
      "ab");
  EXPECT_EQ(sim::user_text_of(nlohmann::json::parse(R"({"model":"x"})")), "");
}

// Runs the simulator inside the caller's temporary directory, where its log also goes, so the
// directory must outlive the call. The timeout of 60 seconds ends a run that does not stop by
// itself.
kit::ProgramResult run_sim(const kit::TempDir& dir, const std::vector<std::string>& args) {
  const kit::Program telvane_sim{.executable = TELVANE_SIM_PATH, .cwd = dir.path(), .timeout_seconds = 60};
  return kit::run_program(telvane_sim, args, kit::OutputFiles{dir.path() / "sim.log", {}});
}

// The half-second bound makes the program end on its own, so the files are read only after it has
// exited. Only the start of each address is compared, since the rest may differ between runs.
TEST(SimProgram, PrintsSettingsWritesTheListAndEndsAfterItsBound) {
  kit::TempDir dir;
  const auto r =
      run_sim(dir, {"--env-out", (dir / "sim.env").string(), "--list-out", (dir / "list.xlsx").string(),
                    "--template-out", (dir / "form.xlsx").string(), "--seconds", "0.5"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  for (const char* key :
       {"NAVER_BASE_URL=http://127.", "SERPER_BASE_URL=http://127.", "PLAY_BASE_URL=http://127.",
        "NTS_BASE_URL=http://127.", "ANTHROPIC_BASE_URL=http://127.", "JUDGE_MODE=local",
        "NAVER_CLIENT_ID=", "ANTHROPIC_API_KEY="})
    EXPECT_NE(r.out.find(key), std::string::npos) << key;
  // The settings file points at services that are gone once the simulator ends.
  EXPECT_FALSE(fs::exists(dir / "sim.env"));
  const auto list = sheets::read_company_list(dir / "list.xlsx");
  EXPECT_EQ(list.rows.size(), 14u);
  EXPECT_TRUE(list.warnings.empty());
  // The empty form is a list the reader accepts: a known header row and nothing else.
  const auto form = sheets::read_company_list(dir / "form.xlsx");
  EXPECT_TRUE(form.rows.empty());
  EXPECT_TRUE(form.warnings.empty());
}

TEST(SimProgram, BadArgumentsGetAKoreanMessage) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The cases cover a value that is not a number, a negative one, an unknown option and a known
  // option whose value is missing. Each must end with code 2, its own message and the usage text.
  const std::vector<Case> cases = {
      {{"--seconds", "abc"}, "--seconds 값이 올바르지 않습니다: 'abc'"},
      {{"--page-latency", "-1"}, "--page-latency 값이 올바르지 않습니다: '-1'"},
      {{"--bogus", "1"}, "알 수 없는 옵션입니다: --bogus"},
      {{"--env-out"}, "알 수 없는 옵션이거나 값이 없습니다: --env-out"},
  };
  for (const auto& c : cases) {
    kit::TempDir dir;
    const auto r = run_sim(dir, c.args);
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("사용법: telvane-sim"), std::string::npos);
  }
}

}  // namespace
}  // namespace telvane::e2e
