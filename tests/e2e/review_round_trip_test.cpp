// The office's side of the loop through the real telcon: a day's run, the workbook edited and
// saved in LibreOffice (decisions, call results, a report, an inserted column, an added and a
// moved sheet), apply-review, and the ledger, calls, reports and printed counts afterwards;
// the same file again, an older version's column, and files that must be refused.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "kit/fake_judge_server.h"
#include "kit/isolated_program.h"
#include "kit/office_edit.h"
#include "kit/run_program.h"
#include "kit/workbook_files.h"
#include "kit/workbook_probe.h"
#include "store/db.h"
#include "store/paths.h"
#include "util/dates.h"
#include "world.h"

namespace telvane::e2e {
namespace {

namespace fs = std::filesystem;
namespace office = kit::office;
using kit::read_workbook;
using kit::SheetTable;
using sim::Expect;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Drops the closing line breaks first, otherwise the last line would be empty: "a\nb\n" gives "b".
// Text without a line break comes back whole.
std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const auto at = t.rfind('\n');
  return at == std::string::npos ? t : t.substr(at + 1);
}

struct Home {
  kit::TempDir dir;
  fs::path db() const { return dir.path() / "data" / "companies.db"; }

  explicit Home(const sim::World& world) {
    std::ofstream env(dir.path() / ".env");
    for (const auto& line : world.env_lines()) env << line << "\n";
    // The call helper adds the 통화 결과 and 통화 메모 columns that this test types into.
    env << "INPUT_DIR=input\nOUTPUT_DIR=output\nSHOW_CALL_HELPER=1\n";
    env << kit::kQuickDaySettings;
    world.write_company_list(dir.path() / "input" / store::u8path("예시_업체명단.xlsx"));
  }

  // Runs telcon in the folder; `env` adds variables for this one process, so a single command can
  // be pointed at the judging server while `.env` stays as it is. The map is taken by value
  // because its values are moved out.
  kit::ProgramResult telcon(const std::vector<std::string>& args, const std::string& log,
                            std::map<std::string, std::string> env = {}) const {
    kit::Program p = kit::isolated_program(TELCON_PATH, dir.path());
    for (auto& [name, value] : env) p.env[name] = std::move(value);
    p.cwd = dir.path();
    p.timeout_seconds = 240;
    return kit::run_program(p, args, kit::OutputFiles{dir.path() / log, {}});
  }

  std::string scalar(const std::string& sql) const {
    SQLite::Database db(this->db().string());
    SQLite::Statement q(db, sql);
    return q.executeStep() ? q.getColumn(0).getString() : "<none>";
  }
  // `column` is pasted into the SQL, so it can also be an expression joining several columns with
  // '|'; only the name is bound.
  std::string where_name(const std::string& column, const std::string& name) const {
    SQLite::Database db(this->db().string());
    SQLite::Statement q(db, "SELECT " + column + " FROM companies WHERE name = ?");
    q.bind(1, name);
    return q.executeStep() ? q.getColumn(0).getString() : "<none>";
  }
  // True as soon as one crash file exists, whichever command left it. Nothing clears the folder in
  // between, so the command that is expected to leave one has to come last.
  bool crash_recorded() const {
    if (!fs::exists(dir.path() / "logs")) return false;
    for (const auto& e : fs::directory_iterator(dir.path() / "logs"))
      if (e.path().filename().string().rfind("crash_", 0) == 0) return true;
    return false;
  }
  bool locked() const { return fs::exists(dir.path() / "data" / "run.lock"); }
};

// Throws when the sheet is missing, which gtest reports as a failure of the case, so callers can
// use the reference directly. It points into `book`, which must stay alive.
const SheetTable& sheet(const std::vector<SheetTable>& book, const std::string& name) {
  for (const auto& s : book)
    if (s.name == name) return s;
  throw std::runtime_error("no sheet " + name);
}

// The A1 name of the cell in the row whose "상호" is `name` and the column headed `header`.
std::string cell_of(const SheetTable& s, const std::string& name, const std::string& header) {
  const std::size_t row = s.find_row(1, "상호", name);
  const std::size_t col = s.column(1, header);
  if (row == 0 || col == 0) throw std::runtime_error("no cell " + s.name + " " + name + " " + header);
  // The lookups count from 1 but `cell_name` takes the column from 0 and the row from 1: column 10
  // in row 2 is passed as (9, 2) and gives J2.
  return office::cell_name(col - 1, row);
}

TEST(OfficeRoundTrip, DecisionsAndCallsTypedInLibreOfficeReachTheLedgerOnce) {
  if (kit::find_soffice().empty()) GTEST_SKIP() << "LibreOffice is not installed";
  sim::World world;
  Home home(world);
  const auto day = home.telcon({"run"}, "run.log");
  ASSERT_EQ(day.exit_code, 0) << day.out;
  const fs::path original =
      home.dir.path() / "output" / store::u8path(util::today() + "_연락처조회결과.xlsx");
  ASSERT_TRUE(fs::exists(original));
  const auto book = read_workbook(original);
  const SheetTable& found = sheet(book, "신규발견");
  const SheetTable& review = sheet(book, "사람확인_번호후보");

  std::vector<const sim::WorldCompany*> phones, reviews;
  std::string corp, closed;
  for (const auto& c : world.companies()) {
    // Companies with only a mobile are left out, since the edits below reject, report and compare
    // main numbers.
    if (c.expect == Expect::found && !c.phone.empty()) phones.push_back(&c);
    if (c.expect == Expect::review) reviews.push_back(&c);
    if (c.expect == Expect::corp_check) corp = c.listed.name;
    if (c.expect == Expect::closed) closed = c.listed.name;
  }
  // One company for each of the five roles below, so that no two edits meet in the same row.
  ASSERT_GE(phones.size(), 5u);
  ASSERT_EQ(reviews.size(), 2u);
  const std::string missed = phones[0]->listed.name, fax = phones[1]->listed.name,
                    wrong = phones[2]->listed.name, renamed = phones[3]->listed.name,
                    unknown = phones[4]->listed.name;
  const std::string candidate = reviews[0]->listed.name, typed = reviews[1]->listed.name;

  // What the office hands back, and two more versions of the same day's file.
  const std::size_t decision_col = review.column(1, "처리(확보/제외)");
  const fs::path edited = home.dir.path() / "edited.xlsx", old = home.dir.path() / "old.xlsx",
                 broken = home.dir.path() / "broken.xlsx";
  // Makes three files, each from a fresh copy of the original. The cell names were worked out from
  // that original, so typing in the review sheet has to come before `insert_column`, which shifts
  // the columns. After it, position `decision_col - 1`, counted from 0, is the new empty column
  // and is headed 내 메모. `old` gets the earlier heading with 보류 as a choice, and `broken` a
  // shortened heading that must be refused.
  const std::string error = office::run(
      {office::open(original),
       office::type("신규발견", cell_of(found, missed, "통화 결과"), "부재중"),
       office::type("신규발견", cell_of(found, missed, "통화 메모"), "오후에 다시"),
       office::type("신규발견", cell_of(found, fax, "통화 결과"), "팩스"),
       office::type("신규발견", cell_of(found, wrong, "대표전화 오판 신고"), "다른 회사"),
       office::type("신규발견", cell_of(found, renamed, "통화 결과"), "연결됨"),
       office::type("신규발견", cell_of(found, renamed, "상호"), "엉뚱한상호"),  // no longer its name
       office::type("신규발견", cell_of(found, unknown, "통화 결과"), "통화중"),
       office::type("사람확인_번호후보", cell_of(review, candidate, "처리(확보/제외)"), "확보"),
       office::type("사람확인_번호후보", cell_of(review, typed, "처리(확보/제외)"), "확보"),
       office::type("사람확인_번호후보", cell_of(review, typed, "확정_대표전화"),
                    "02-3456-7890 (사무실 직통)"),
       office::type("법인확인", cell_of(sheet(book, "법인확인"), corp, "처리(법인/제외)"), "법인"),
       office::type("폐업제외", cell_of(sheet(book, "폐업제외"), closed, "처리(복구)"), "복구"),
       office::insert_column("사람확인_번호후보", static_cast<int>(decision_col - 1)),
       office::type("사람확인_번호후보", office::cell_name(decision_col - 1, 1), "내 메모"),
       office::add_sheet("메모", 0),
       office::move_sheet("요약", 1),
       office::save_xlsx(edited),
       office::open(original),
       office::type("사람확인_번호후보", office::cell_name(decision_col - 1, 1), "처리(확보/제외/보류)"),
       office::type("사람확인_번호후보", cell_of(review, candidate, "처리(확보/제외)"), "보류"),
       office::save_xlsx(old),
       office::open(original),
       office::type("사람확인_번호후보", office::cell_name(decision_col - 1, 1), "처리"),
       office::type("사람확인_번호후보", cell_of(review, typed, "처리(확보/제외)"), "제외"),
       office::save_xlsx(broken)},
      home.dir.path() / "office");
  ASSERT_EQ(error, "");
  // Reads the saved file back to prove that the sheets and the column really moved; otherwise
  // telcon could pass by reading fixed positions.
  const auto saved = read_workbook(edited);
  ASSERT_EQ(saved.at(0).name, "메모");
  ASSERT_EQ(saved.at(1).name, "요약");
  ASSERT_EQ(sheet(saved, "사람확인_번호후보").column(1, "처리(확보/제외)"), decision_col + 1);

  // The reports go to the judging server right after the application.
  kit::FakeJudgeServer judge;
  const std::map<std::string, std::string> server = {{"JUDGE_MODE", "server"},
                                                     {"JUDGE_SERVER_URL", judge.base_url()}};
  const auto first = home.telcon({"apply-review", edited.string()}, "apply1.log", server);
  ASSERT_EQ(first.exit_code, 0) << first.out;
  // Where the counts come from: 확보 is `candidate` and `typed`, 복구 is `closed`, the two call
  // results are 부재중 and 팩스, the unknown result is 통화중, the report is `wrong`, and 법인확인 is `corp`.
  // The row whose name was overwritten appears in none of them.
  EXPECT_TRUE(contains(first.out,
                       "사람 확인 반영: 확보 2, 제외 0, 보류 0, 복구 1, 못찾음 0, 통화 결과 2, "
                       "알 수 없는 결과 1, 오판 신고 1, 법인확인 1\n"))
      << first.out;
  EXPECT_TRUE(contains(first.out, "오판 신고 1건 보냄\n")) << first.out;
  EXPECT_EQ(judge.count("/v1/feedback"), 1u);

  const std::string source = "결과 파일 edited.xlsx";
  EXPECT_EQ(home.where_name("call_result", missed), "부재중");
  // Ten characters, the length of a date: an unanswered call must set a day for the next one.
  EXPECT_EQ(home.where_name("next_call", missed).size(), 10u);
  EXPECT_EQ(home.scalar("SELECT memo || '|' || source FROM calls WHERE result = '부재중'"),
            "오후에 다시|" + source);
  // A call answered by a fax takes the number away from the company and records it as bad, so that
  // it is known when it turns up again.
  EXPECT_EQ(home.where_name("phone", fax), "");
  EXPECT_EQ(home.scalar("SELECT reason FROM bad_numbers WHERE number = '" + phones[1]->phone + "'"), "팩스");
  EXPECT_EQ(home.where_name("phone", wrong), "");
  EXPECT_EQ(home.scalar("SELECT kind || '|' || sent FROM feedback_out"), "다른 회사|1");
  // The row still has its id, but the name beside it no longer matches the company, so the call
  // result must not be attached to either.
  EXPECT_EQ(home.where_name("call_result", renamed), "");
  EXPECT_EQ(home.where_name("call_result", unknown), "");
  // Only 부재중 and 팩스 are stored; the renamed row and the unknown result 통화중 leave no call behind.
  EXPECT_EQ(home.scalar("SELECT COUNT(*) FROM calls"), "2");

  EXPECT_EQ(home.where_name("status", candidate), "확보완료");
  // The office typed 확보 without a number here, so the candidate from the finding becomes the
  // company's number.
  EXPECT_EQ(home.where_name("phone", candidate), reviews[0]->phone);
  EXPECT_EQ(home.where_name("confidence", candidate), "상(수동)");
  // The remark in brackets after the typed number is cut off; only the number reaches the ledger.
  EXPECT_EQ(home.where_name("phone", typed), "02-3456-7890");
  EXPECT_EQ(home.where_name("phone_src", typed), "사람확인");
  // Confirmed as a corporation, the company goes back to 미확보 and is marked for examination, which
  // it had been kept out of until now. The restored company below is marked in the same way.
  EXPECT_EQ(home.where_name("status || '|' || corp_type || '|' || needs_detail", corp), "미확보|법인|1");
  EXPECT_EQ(home.where_name("biz_state || '|' || detail_reason || '|' || needs_detail", closed),
            "수동복구|폐업 복구|1");
  // Matches the decisions made by hand: two 확보, one 복구 and one 법인.
  EXPECT_EQ(home.scalar("SELECT COUNT(*) FROM findings WHERE source = '사람확인'"), "4");
  EXPECT_FALSE(home.locked());

  // The same file again: every call result and report is recognised, the decisions repeat.
  const auto again = home.telcon({"apply-review", edited.string()}, "apply2.log", server);
  ASSERT_EQ(again.exit_code, 0) << again.out;
  // 이미 반영 3 is the two calls and the one report. They are events and must count once, whereas a
  // decision describes a state and may be applied again with the same result.
  EXPECT_TRUE(contains(again.out,
                       "사람 확인 반영: 확보 2, 제외 0, 보류 0, 복구 1, 못찾음 0, 이미 반영 3, "
                       "알 수 없는 결과 1, 법인확인 1\n"))
      << again.out;
  EXPECT_FALSE(contains(again.out, "건 보냄")) << again.out;
  EXPECT_EQ(home.scalar("SELECT COUNT(*) FROM calls"), "2");
  EXPECT_EQ(home.scalar("SELECT COUNT(*) FROM bad_numbers"), "2");
  EXPECT_EQ(home.scalar("SELECT COUNT(*) FROM feedback_out"), "1");
  EXPECT_EQ(judge.count("/v1/feedback"), 1u);

  // An older version's decision column is still read.
  const auto older = home.telcon({"apply-review", old.string()}, "apply3.log");
  ASSERT_EQ(older.exit_code, 0) << older.out;
  // Only `candidate` has a decision in this file, as it was made from the original and not from
  // the edited copy.
  EXPECT_TRUE(contains(older.out, "사람 확인 반영: 확보 0, 제외 0, 보류 1, 복구 0, 못찾음 0\n")) << older.out;
  EXPECT_EQ(home.where_name("status", candidate), "확보완료");  // held only while it waits for a person

  // Refusals: a renamed decision column, a workbook without our sheets, a file that is no
  // workbook. Each says why, leaves the ledger alone and releases the lock.
  const std::string findings = home.scalar("SELECT COUNT(*) FROM findings");
  const auto refused = home.telcon({"apply-review", broken.string()}, "apply4.log");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(last_line(refused.out),
            "'사람확인_번호후보' 시트에 '처리(확보/제외)' 열이 없습니다. 열 이름을 바꾸지 마세요.");
  // The refused file says 제외 for this company, so an unchanged status shows that no part of the
  // file was applied before the refusal.
  EXPECT_EQ(home.where_name("status", typed), "확보완료");
  // A refusal that telcon foresees is a message for the office, not a crash; the same holds for
  // the workbook without the right sheets below.
  EXPECT_FALSE(home.crash_recorded());

  const fs::path plain = home.dir.path() / "plain.xlsx";
  kit::write_text_workbook(plain, {{"Sheet1", {{"상호", "처리"}, {"가", "확보"}}}});
  const auto foreign = home.telcon({"apply-review", plain.string()}, "apply5.log");
  EXPECT_EQ(foreign.exit_code, 1);
  EXPECT_EQ(last_line(foreign.out), "'plain.xlsx'에 '사람확인' 시트가 없습니다.");
  EXPECT_FALSE(home.crash_recorded());

  const fs::path memo = home.dir.path() / "memo.xlsx";
  // Plain text under an .xlsx name, so it fails while being opened and not at the search for
  // sheets.
  std::ofstream(memo) << "상호,처리\n가,확보\n";
  const auto unreadable = home.telcon({"apply-review", memo.string()}, "apply6.log");
  EXPECT_EQ(unreadable.exit_code, 1);
  EXPECT_TRUE(contains(unreadable.out, "결과 파일 'memo.xlsx'을(를) 읽을 수 없습니다")) << unreadable.out;
  // Unlike the two refusals before it, this failure leaves a crash file; the lock must be released
  // all the same.
  EXPECT_TRUE(home.crash_recorded());
  EXPECT_FALSE(home.locked());
  EXPECT_EQ(home.scalar("SELECT COUNT(*) FROM findings"), findings);
  EXPECT_EQ(home.scalar("SELECT COUNT(*) FROM calls"), "2");
}

}  // namespace
}  // namespace telvane::e2e
