// One whole day of the office, through the real telcon process, against the sample world:
// list import, detail check of the new corporations, verdicts in the ledger, the runs row and
// the result workbook with its drop-downs.
#include <gtest/gtest.h>
#include <memory>

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <utility>

#include "kit/isolated_program.h"
#include "kit/run_program.h"
#include "kit/workbook_files.h"
#include "kit/workbook_probe.h"
#include "llm_reader.h"
#include "store/db.h"
#include "store/paths.h"
#include "util/dates.h"
#include "world.h"

namespace telvane::e2e {
namespace {

namespace fs = std::filesystem;
using kit::ListValidation;
using kit::read_workbook;
using kit::SheetTable;
using kit::validations;
using sim::Expect;

// Carried into the done folder with the date in front, so its exact spelling matters there;
// `kListStem` is the same name without the extension, as the workbook's 리스트 column shows it.
constexpr const char* kListName = "예시_업체명단.xlsx";
constexpr const char* kListStem = "예시_업체명단";

// Gives the text expected in `companies.status`, which is not always the finding's verdict: a
// closed company has the status 제외 while its finding says 폐업. `not_registered` has no status
// because no row may exist, and the ledger check leaves the loop round before asking for it.
std::string status_text(Expect e) {
  switch (e) {
    case Expect::found:
      return "확보완료";
    case Expect::partial:
      return "일부확보";
    case Expect::review:
      return "사람확인필요";
    case Expect::closed:
      return "제외";
    case Expect::unfound:
      return "미확보";
    case Expect::corp_check:
      return "법인확인필요";
    case Expect::not_registered:
      return "";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // warns about unhandled enumerators can point here when `Expect` grows.
  return "";
}

// An empty `part` is found in every text, so callers must pass something non-empty for the check
// to mean anything.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A per-user folder pointed at the world, with the office's list dropped into its list folder.
struct Office {
  kit::TempDir dir;
  fs::path home() const { return dir.path(); }
  fs::path db() const { return dir.path() / "data" / "companies.db"; }
  fs::path output() const { return dir.path() / "output"; }

  // The world must be up first, because its `env_lines()` go into `.env`. The stream is flushed
  // and closed when the constructor returns, which is before `run()` can be called on the object,
  // so telcon reads a complete file.
  explicit Office(const sim::World& world) {
    std::ofstream env(dir.path() / ".env");
    for (const auto& line : world.env_lines()) env << line << "\n";
    // Relative names on purpose: `run()` makes `home()` the working directory, and the checks look
    // for both folders under it.
    env << "INPUT_DIR=input\nOUTPUT_DIR=output\n";
    // A shorter day; the checks below still hold each web host to one request a second.
    env << kit::kQuickDaySettings;
    world.write_company_list(dir.path() / "input" / store::u8path(kListName));
  }

  // Standard output and error together in `log_name`.
  kit::ProgramResult run(const std::vector<std::string>& args, const std::string& log_name) const {
    kit::Program telcon = kit::isolated_program(TELCON_PATH, home());
    telcon.cwd = home();
    // A ceiling in seconds for a hung process. `OneWholeDay` checks `timed_out` before the exit
    // code, so a hang is reported as such.
    telcon.timeout_seconds = 240;
    return kit::run_program(telcon, args, kit::OutputFiles{dir.path() / log_name, {}});
  }
};

// The ledger columns that the checks compare, kept as text. A NULL column reads as an empty string
// here, so a comparison with "" does not tell the two apart.
struct CompanyRow {
  long id = 0;
  std::string status, phone, mobile, homepage, phone_src, biz_state, next_check, corp_type;
  int needs_detail = 0;
};

// Looks the company up by its exact listed name and reads the first match only. No match gives
// `nullopt`, which is the expected outcome for a listed business that must not be registered.
std::optional<CompanyRow> company(SQLite::Database& db, const std::string& name) {
  SQLite::Statement q(
      db,
      "SELECT id, status, phone, mobile, homepage, phone_src, biz_state, next_check, corp_type, "
      "needs_detail FROM companies WHERE name = ?");
  // SQLite numbers parameters from 1 but result columns from 0. The column numbers below follow
  // the order of the SELECT list, so a new column belongs at its end or all the numbers after it
  // shift.
  q.bind(1, name);
  if (!q.executeStep()) return std::nullopt;
  CompanyRow r;
  r.id = q.getColumn(0).getInt64();
  r.status = q.getColumn(1).getString();
  r.phone = q.getColumn(2).getString();
  r.mobile = q.getColumn(3).getString();
  r.homepage = q.getColumn(4).getString();
  r.phone_src = q.getColumn(5).getString();
  r.biz_state = q.getColumn(6).getString();
  r.next_check = q.getColumn(7).getString();
  r.corp_type = q.getColumn(8).getString();
  r.needs_detail = q.getColumn(9).getInt();
  return r;
}

struct FindingRow {
  std::string verdict, confidence, phone, mobile, reason, rule_version;
};

// Returns the company's findings oldest first, and an empty vector when it was not examined. The
// checks ask for exactly one finding before they read `f[0]`, so a company judged twice in a day
// fails there.
std::vector<FindingRow> findings(SQLite::Database& db, long company_id) {
  SQLite::Statement q(db,
                      "SELECT verdict, confidence, phone, mobile, reason, rule_version FROM findings "
                      "WHERE company_id = ? ORDER BY id");
  // `bind` is overloaded on the fixed-width integers, and on some platforms `long` is a distinct
  // type from all of them; the cast picks the 64-bit overload instead of leaving the call
  // ambiguous.
  q.bind(1, static_cast<int64_t>(company_id));
  std::vector<FindingRow> out;
  while (q.executeStep())
    out.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                   q.getColumn(3).getString(), q.getColumn(4).getString(), q.getColumn(5).getString()});
  return out;
}

// The result points into `book`, so the vector must outlive it; that is why callers keep the
// workbook in a local variable. A missing sheet gives `nullptr`, which they assert against before
// reading cells.
const SheetTable* sheet(const std::vector<SheetTable>& book, const std::string& name) {
  for (const auto& s : book)
    if (s.name == name) return &s;
  return nullptr;
}

// The day is run once (it takes seconds of polite spacing); the checks below read what it left.
class DemoDay : public ::testing::Test {
 protected:
  // The order matters: `Office` writes the world's addresses into `.env`, and telcon needs both.
  // `today_` is taken just before the process starts and is the date that every later file name
  // and ledger date is compared with.
  static void SetUpTestSuite() {
    world_ = std::make_unique<sim::World>();
    office_ = std::make_unique<Office>(*world_);
    today_ = util::today();
    result_ = std::make_unique<kit::ProgramResult>(office_->run({"run"}, "run1.log"));
  }
  // Released in reverse order of creation, so the world's services outlast the folder whose `.env`
  // points at them. Resetting here also keeps the objects from lingering until static destruction
  // at program exit.
  static void TearDownTestSuite() {
    result_.reset();
    office_.reset();
    world_.reset();
  }

  // Selects the companies with one expected outcome, in the world's order. The pointers refer to
  // the world's own entries and hold only while `world_` lives.
  static std::vector<const sim::WorldCompany*> expecting(Expect e) {
    std::vector<const sim::WorldCompany*> out;
    for (const auto& c : world_->companies())
      if (c.expect == e) out.push_back(&c);
    return out;
  }
  // The path of the first run's workbook: the date and a fixed ending. A second run on the same
  // day puts the time between the two, so this path goes on naming the first one.
  static fs::path workbook() { return office_->output() / store::u8path(today_ + "_연락처조회결과.xlsx"); }

 public:
  // The checks of the day, each reading what it left.
  void PrintsTheStagesAndTheNotification();
  void TheListIsMovedToTheDoneFolder();
  void LedgerHoldsWhatTheWorldPublishes();
  void NoFaxOrCentreLineIsEverStored();
  void RunsRowRecordsTheDay();
  void ServicesSawPoliteUse();
  void WorkbookHasTheDaysSheetsAndValues();
  void WorkbookDropDownsCoverTheDecisionColumns();
  void SecondRunTheSameDaySearchesNobodyAgainAndReportsOnlyItsOwnFinds();
  // LibreOffice's copy of the day's workbook; empty when LibreOffice is not installed.
  void LibreOfficeOpensTheWorkbookWithTheKoreanTextIntact(const fs::path& converted);

 protected:
  // Static because gtest builds a new fixture object for each test, while the world, the folder
  // and the run's result belong to the whole suite.
  static std::unique_ptr<sim::World> world_;
  static std::unique_ptr<Office> office_;
  static std::string today_;
  static std::unique_ptr<kit::ProgramResult> result_;
};

std::unique_ptr<sim::World> DemoDay::world_;
std::unique_ptr<Office> DemoDay::office_;
std::string DemoDay::today_;
std::unique_ptr<kit::ProgramResult> DemoDay::result_;

// The numbers fit together: 13 new companies are 12 to examine and one waiting for its corporation
// check. Of the 12, 7 + 1 + 2 + 1 = 11 appear in the stage 4 line, which leaves one 미확보 that the
// line does not count. Each failure prints the whole output, since a missing phrase alone says
// little.
void DemoDay::PrintsTheStagesAndTheNotification() {
  const std::string& out = result_->out;
  EXPECT_TRUE(contains(out, "===== 작업 시작 " + today_)) << out;
  EXPECT_TRUE(contains(out, "1) 리스트 등록: 신규 13곳, 기존 0곳")) << out;
  EXPECT_TRUE(contains(out, "개인사업자·단체 1곳은 대상이 아니라 등록하지 않음")) << out;
  EXPECT_TRUE(contains(out, "판단 방식: 이 PC - 이 PC에서 판단")) << out;
  // The ledger was empty before this import, so there is no earlier state to compare a company
  // with and the light check has nothing to do.
  EXPECT_TRUE(contains(out, "3) 가벼운 확인 0곳 → 변화 감지 0곳 (오류 0)")) << out;
  EXPECT_TRUE(contains(out, "정밀 조회 대상: 12곳")) << out;
  EXPECT_TRUE(contains(out, "4) 정밀 조회 12곳 → 확보 7, 일부 1, 사람확인 2, 폐업 1, AI 생략 0 (오류 0)"))
      << out;
  // `.env` gives only the relative `output`, yet the full path is expected here, so telcon has to
  // print where the file really is.
  EXPECT_TRUE(contains(out, "7) 결과 저장: " + workbook().string())) << out;
  EXPECT_TRUE(contains(out, "===== 작업 종료 =====")) << out;
  // Matched as one string with its line breaks, so the four lines must stand together and in this
  // order.
  EXPECT_TRUE(contains(out, "[연락처 조회] " + today_ +
                                " 완료\n"
                                "가벼운 확인 0곳 · 정밀 조회 12곳\n"
                                "새로 확보 7곳 · 일부 확보 1곳 · 사람 확인 2곳 · 폐업 제외 1곳\n"
                                "신규 등록 13곳 · 오류 0건"))
      << out;
}

// Both halves are needed: the file must be gone from the input folder and present in the done
// folder. A list that was only copied would be imported again by the second run, which expects 신규
// 0곳 and 기존 0곳.
void DemoDay::TheListIsMovedToTheDoneFolder() {
  EXPECT_FALSE(fs::exists(office_->home() / "input" / store::u8path(kListName)));
  EXPECT_TRUE(fs::exists(office_->home() / "input" / store::u8path("처리완료") /
                         store::u8path(today_ + "_" + kListName)));
}

// Walks the world's companies and holds each ledger row against the outcome the world was built
// for: status first, then the fields that outcome settles, then the finding. An ASSERT that fails
// returns from this method, so the companies after it are not looked at; the trace names the one
// that stopped it.
void DemoDay::LedgerHoldsWhatTheWorldPublishes() {
  SQLite::Database db = store::connect(office_->db());
  for (const auto& c : world_->companies()) {
    SCOPED_TRACE(c.listed.name);
    auto row = company(db, c.listed.name);
    if (c.expect == Expect::not_registered) {
      EXPECT_FALSE(row.has_value());
      continue;
    }
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->status, status_text(c.expect));
    // Holds for every registered company: the examined ones are done, and the one waiting for its
    // corporation check must not be queued for examination either.
    EXPECT_EQ(row->needs_detail, 0);
    const auto f = findings(db, row->id);
    switch (c.expect) {
      case Expect::found:
        // Either number may be empty in the world, for a company that publishes only a mobile for
        // instance. Comparing both also proves that no number was stored for the kind that is not
        // published.
        EXPECT_EQ(row->phone, c.phone);
        EXPECT_EQ(row->mobile, c.mobile);
        // The ledger keeps the homepage with a closing slash, while `site_url()` gives the address
        // without one.
        EXPECT_EQ(row->homepage, world_->site_url(c.site) + "/");
        // A found company is left in peace for 365 days, counted from the day of the run.
        EXPECT_EQ(row->next_check, util::add_days(today_, 365));
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].verdict, "확보완료");
        EXPECT_EQ(f[0].confidence, "상");
        EXPECT_FALSE(f[0].rule_version.empty());
        break;
      // Partial means that the homepage is known but no main number was found on it; the homepage
      // must still be kept.
      case Expect::partial:
        EXPECT_EQ(row->phone, "");
        EXPECT_EQ(row->homepage, world_->site_url(c.site) + "/");
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].verdict, "일부확보");
        break;
      case Expect::review:
        // The candidate waits in the finding for a person; the company keeps no number yet.
        EXPECT_EQ(row->phone, "");
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].verdict, "사람확인필요");
        EXPECT_EQ(f[0].phone, c.phone);
        EXPECT_EQ(f[0].confidence, "중");
        break;
      case Expect::closed:
        EXPECT_EQ(row->phone, "");
        EXPECT_EQ(row->biz_state, "폐업추정");
        // A date far beyond real ones. Dates in this form sort as text, so a search for rows due
        // by today does not pick the company up again until somebody changes the value.
        EXPECT_EQ(row->next_check, "9999-12-31");
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].verdict, "폐업");
        EXPECT_TRUE(contains(f[0].reason, "폐업 표시 발견: ")) << f[0].reason;
        break;
      case Expect::unfound:
        // A namesake elsewhere: its number must not become this company's.
        EXPECT_EQ(row->phone, "");
        EXPECT_EQ(row->mobile, "");
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].phone, "");
        break;
      // The company waits for the office to say whether it is a corporation. It has no finding
      // because it was never searched, and the far date keeps it out of the daily work until then.
      case Expect::corp_check:
        EXPECT_EQ(row->corp_type, "확인필요");
        EXPECT_EQ(row->next_check, "9999-12-31");
        EXPECT_TRUE(f.empty());
        break;
      // Not reached, since the loop has already moved on; the case is here so that the switch
      // names every enumerator.
      case Expect::not_registered:
        break;
    }
  }
}

// Looks at findings as well as companies, so a wrong number fails even if it was only put forward
// as a candidate for a person. UNION merges the two columns into one list, and the set makes each
// lookup exact, dashes included.
void DemoDay::NoFaxOrCentreLineIsEverStored() {
  SQLite::Database db = store::connect(office_->db());
  SQLite::Statement q(db, "SELECT phone FROM findings UNION SELECT phone FROM companies");
  std::set<std::string> stored;
  while (q.executeStep()) stored.insert(q.getColumn(0).getString());
  for (const char* other : {"031-491-2346", "02-2634-7789", "042-861-3300", "053-583-4101", "043-230-1000",
                            "051-744-2200", "1577-3020"})
    EXPECT_EQ(stored.count(other), 0u) << other;
}

// Must run before the second run, because it expects the table to hold a single row. The column
// numbers follow the SELECT list, from 0 to 15.
void DemoDay::RunsRowRecordsTheDay() {
  SQLite::Database db = store::connect(office_->db());
  SQLite::Statement q(
      db,
      "SELECT run_date, started_at, finished_at, imported, light_checked, detail_checked, found, "
      "partial, review, naver_calls, input_tokens, output_tokens, errors, closed, note, notified "
      "FROM runs");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getString(), today_);
  // `started_at` carries a time after the date; its first ten characters are the date alone.
  EXPECT_EQ(q.getColumn(1).getString().substr(0, 10), today_);
  EXPECT_FALSE(q.getColumn(2).getString().empty());
  // One more than the 12 examined below: the company waiting for its corporation check is imported
  // but not searched.
  EXPECT_EQ(q.getColumn(3).getInt(), 13);
  EXPECT_EQ(q.getColumn(4).getInt(), 0);
  EXPECT_EQ(q.getColumn(5).getInt(), 12);
  EXPECT_EQ(q.getColumn(6).getInt(), 7);
  EXPECT_EQ(q.getColumn(7).getInt(), 1);
  EXPECT_EQ(q.getColumn(8).getInt(), 2);
  // Every attempt the Naver fake saw is counted, and every token the model reported.
  EXPECT_EQ(q.getColumn(9).getInt64(), static_cast<int64_t>(world_->naver().count()));
  // Rebuilds the usage total from the requests the model fake kept. The division is done per
  // request, before adding: two texts of 101 bytes give 33 + 33 = 66, not 202 / 3 = 67. A text of
  // 3000 bytes counts 1000 + 900 = 1900 input tokens, and each request adds 60 output tokens. A
  // change in how the fake reports its usage has to be repeated here.
  long input = 0, output = 0;
  for (const auto& body : world_->llm().bodies()) {
    input += static_cast<long>(sim::user_text_of(body).size() / 3 + 900);
    output += 60;
  }
  EXPECT_EQ(q.getColumn(10).getInt64(), input);
  EXPECT_EQ(q.getColumn(11).getInt64(), output);
  EXPECT_EQ(q.getColumn(12).getInt(), 0);
  EXPECT_EQ(q.getColumn(13).getInt(), 1);
  // A plain `run` is noted as 자동; the second run, started with `--no-notify`, is noted as 화면.
  EXPECT_EQ(q.getColumn(14).getString(), "자동");
  EXPECT_EQ(q.getColumn(15).getString(), "");
  EXPECT_FALSE(q.executeStep()) << "one run, one row";
}

void DemoDay::ServicesSawPoliteUse() {
  // Each company was searched on Naver (two web queries and one local) once.
  EXPECT_EQ(world_->naver().count("/search/v1/webkr"), 24u);
  // Twelve companies are examined: 12 × 2 = 24 web queries above and 12 × 1 = 12 local ones here.
  // A higher number means a repeated search or a company that should have been left out.
  EXPECT_EQ(world_->naver().count("/search/v1/local"), 12u);
  for (const auto* site : world_->sites()) {
    // With no request or just one, the spacing loop below starts past the end and compares
    // nothing, so a site that was not visited passes.
    const auto reqs = site->requests();
    // robots.txt at most once per site, and pages of one host at least a second apart.
    std::size_t robots = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& r : reqs) robots += r.path == "/robots.txt";
    EXPECT_LE(robots, 1u) << site->base_url();
    // The exact spacing is pinned by the fetcher's own tests on a recorded clock; here arrival times
    // at the fake carry the delivery jitter of a loaded machine, so only back-to-back fetches fail.
    for (std::size_t i = 1; i < reqs.size(); ++i)
      EXPECT_GE(reqs[i].arrival - reqs[i - 1].arrival, 0.8) << site->base_url() << " " << reqs[i].path;
  }
  // The sole proprietor and the company of unknown kind were never searched.
  for (const auto& r : world_->naver().requests()) {
    // Only the distinctive part of the name is looked for, so a query that adds a company form or
    // an address around it is caught too.
    EXPECT_FALSE(contains(r.param("query"), "행복분식"));
    EXPECT_FALSE(contains(r.param("query"), "코리아상사"));
  }
}

// Reads the file back and compares it with the world and the ledger. Two ways of counting meet
// here: `rows.at()` starts at 0, while `cell()`, `column()` and `find_row()` use sheet numbers
// from 1 and `find_row()` gives 0 for not found.
void DemoDay::WorkbookHasTheDaysSheetsAndValues() {
  ASSERT_TRUE(fs::exists(workbook()));
  const auto book = read_workbook(workbook());
  std::vector<std::string> names;
  for (const auto& s : book) names.push_back(s.name);
  // The comparison is exact, so the order of the sheets counts as well as their names.
  EXPECT_EQ(names, (std::vector<std::string>{"신규발견", "사람확인_번호후보", "법인확인", "폐업제외",
                                             "조회내역", "요약"}));

  const SheetTable* found = sheet(book, "신규발견");
  ASSERT_NE(found, nullptr);
  // The full header is pinned, because the drop-down check addresses columns by position: 대표전화 오판
  // 신고 is the 17th and 휴대폰 오판 신고 the 18th. Inserting a column means changing those numbers too.
  EXPECT_EQ(found->rows.at(0),
            (std::vector<std::string>{"상호", "대표자", "주요사업", "주소", "상태", "대표전화", "휴대폰",
                                      "홈페이지", "신뢰도", "번호 출처", "번호가 나온 곳(URL)",
                                      "번호가 나온 부분", "본인 확인 근거 URL", "판단 근거", "발견일",
                                      "리스트", "대표전화 오판 신고", "휴대폰 오판 신고", "업체번호"}));
  SQLite::Database db = store::connect(office_->db());
  const auto found_companies = expecting(Expect::found);
  // One header row plus a row per found company, so a company that does not belong here fails even
  // though the loop below looks only for those that do.
  EXPECT_EQ(found->rows.size(), 1 + found_companies.size());
  for (const auto* c : found_companies) {
    SCOPED_TRACE(c->listed.name);
    const std::size_t r = found->find_row(1, "상호", c->listed.name);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(found->cell(r, found->column(1, "대표자")), c->listed.ceo);
    EXPECT_EQ(found->cell(r, found->column(1, "상태")), "확보완료");
    EXPECT_EQ(found->cell(r, found->column(1, "대표전화")), c->phone);
    EXPECT_EQ(found->cell(r, found->column(1, "휴대폰")), c->mobile);
    EXPECT_EQ(found->cell(r, found->column(1, "신뢰도")), "상");
    EXPECT_EQ(found->cell(r, found->column(1, "발견일")), today_);
    EXPECT_EQ(found->cell(r, found->column(1, "리스트")), kListStem);
    EXPECT_EQ(found->cell(r, found->column(1, "대표전화 오판 신고")), "");
    // The 업체번호 column carries the ledger's own id, which ties a row of the workbook to its
    // company.
    EXPECT_EQ(found->cell(r, found->column(1, "업체번호")), std::to_string(company(db, c->listed.name)->id));
    const std::string excerpt = found->cell(r, found->column(1, "번호가 나온 부분"));
    // A company with only a mobile is checked by that number; searching for its empty main number
    // would succeed in any excerpt.
    EXPECT_TRUE(contains(excerpt, c->phone.empty() ? c->mobile : c->phone)) << excerpt;
  }

  const SheetTable* review = sheet(book, "사람확인_번호후보");
  ASSERT_NE(review, nullptr);
  EXPECT_EQ(review->rows.at(0), (std::vector<std::string>{"상호", "대표자", "주요사업", "주소", "후보·근거",
                                                          "AI 판단", "신뢰도", "확정_대표전화", "확정_휴대폰",
                                                          "처리(확보/제외)", "리스트", "업체번호"}));
  const auto reviews = expecting(Expect::review);
  EXPECT_EQ(review->rows.size(), 1 + reviews.size());
  for (const auto* c : reviews) {
    const std::size_t r = review->find_row(1, "상호", c->listed.name);
    ASSERT_NE(r, 0u) << c->listed.name;
    EXPECT_TRUE(contains(review->cell(r, review->column(1, "후보·근거")), c->phone));
    EXPECT_EQ(review->cell(r, review->column(1, "신뢰도")), "중");
    // The decision belongs to the office, so telcon must hand the cell over blank.
    EXPECT_EQ(review->cell(r, review->column(1, "처리(확보/제외)")), "");
  }

  const SheetTable* corp = sheet(book, "법인확인");
  ASSERT_NE(corp, nullptr);
  EXPECT_EQ(corp->rows.at(0), (std::vector<std::string>{"상호", "대표자", "주소", "법인 확인이 필요한 이유",
                                                        "리스트", "처리(법인/제외)", "업체번호"}));
  // A header and one company. This is an ASSERT because the cells of row 2 are read next.
  ASSERT_EQ(corp->rows.size(), 2u);
  EXPECT_EQ(corp->cell(2, 1), "코리아상사");
  EXPECT_EQ(corp->cell(2, 4), "사업자등록번호·법인 표기가 없음");

  const SheetTable* closed = sheet(book, "폐업제외");
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->rows.at(0),
            (std::vector<std::string>{"상호", "대표자", "주요사업", "주소", "근거", "판단 근거", "확인 방법",
                                      "처리(복구)", "업체번호"}));
  ASSERT_EQ(closed->rows.size(), 2u);
  EXPECT_EQ(closed->cell(2, 1), "(주)대한물산");
  EXPECT_TRUE(contains(closed->cell(2, 6), "폐업")) << closed->cell(2, 6);

  // This sheet differs from the others: row 1 is a title and the header comes second, hence
  // `rows.at(1)` for the header and 2 + 12 rows in total.
  const SheetTable* checks = sheet(book, "조회내역");
  ASSERT_NE(checks, nullptr);
  EXPECT_EQ(checks->cell(1, 1), "이번 정밀 조회 12곳");
  EXPECT_EQ(checks->rows.at(1),
            (std::vector<std::string>{"상호", "대표자", "주소", "결과", "대표전화", "업체번호"}));
  EXPECT_EQ(checks->rows.size(), 2u + 12u);

  const SheetTable* summary = sheet(book, "요약");
  ASSERT_NE(summary, nullptr);
  // Turns the label and value columns into a lookup, skipping rows with fewer than two cells. A
  // label that is missing reads as an empty string through `operator[]`, so it shows up as a
  // failed comparison.
  std::map<std::string, std::string> pairs;
  for (const auto& row : summary->rows)
    if (row.size() >= 2) pairs[row[0]] = row[1];
  EXPECT_EQ(pairs["실행일"], today_);
  EXPECT_EQ(pairs["신규 등록"], "13");
  EXPECT_EQ(pairs["정밀 조회"], "12");
  EXPECT_EQ(pairs["새로 확보(전화)"], "7");
  EXPECT_EQ(pairs["일부 확보(홈페이지)"], "1");
  EXPECT_EQ(pairs["사람 확인 필요"], "2");
  EXPECT_EQ(pairs["법인 확인 필요(조회 안 함)"], "1");
  EXPECT_EQ(pairs["폐업으로 제외"], "1");
  EXPECT_EQ(pairs["네이버 호출 수"], std::to_string(world_->naver().count()));
  EXPECT_EQ(pairs["판단 방식"], "이 PC");
  EXPECT_EQ(pairs["오류"], "0");
}

// Finds the validation of each decision column in the sheet's own part of the file and compares
// its values, range and messages.
void DemoDay::WorkbookDropDownsCoverTheDecisionColumns() {
  const auto book = read_workbook(workbook());
  // `column` counts from 1, as in the sheet: 10 in 사람확인_번호후보 is 처리(확보/제외).
  struct Want {
    std::string sheet;
    std::uint32_t column;
    std::string values;
    std::string header;  // with messages when non-empty
  };
  const std::vector<Want> wants = {
      {"신규발견", 17, "팩스,다른 회사,없는 번호,지원기관,기타", ""},
      {"신규발견", 18, "팩스,다른 회사,없는 번호,지원기관,기타", ""},
      {"사람확인_번호후보", 10, "확보,제외", "처리(확보/제외)"},
      {"법인확인", 6, "법인,제외", "처리(법인/제외)"},
      {"폐업제외", 8, "복구", "처리(복구)"},
  };
  for (const auto& want : wants) {
    SCOPED_TRACE(want.sheet + " " + std::to_string(want.column));
    const SheetTable* s = sheet(book, want.sheet);
    ASSERT_NE(s, nullptr);
    const auto lists = validations(workbook(), s->part);
    const ListValidation* v = nullptr;
    for (const auto& l : lists)
      if (l.column == want.column) v = &l;
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, "list");
    EXPECT_TRUE(v->allow_blank);
    EXPECT_EQ(v->values, want.values);
    // The list starts under the header and ends at the last filled row: with 7 found companies the
    // sheet has 8 rows, so the range is 2 to 8.
    EXPECT_EQ(v->first_row, 2u);
    EXPECT_EQ(v->last_row, s->rows.size());
    if (!want.header.empty()) {
      std::string joined_or, joined_slash;
      std::size_t start = 0;
      // Splits the comma list and joins it again in the two forms the messages use: 확보,제외 becomes
      // 확보 또는 제외 and 확보 / 제외. For the last item `comma` is set to the length, so `start` ends one
      // past it and the loop stops; 복구, having no comma, goes round once and stays as it is.
      for (std::size_t comma; start <= want.values.size(); start = comma + 1) {
        comma = want.values.find(',', start);
        if (comma == std::string::npos) comma = want.values.size();
        const std::string value = want.values.substr(start, comma - start);
        joined_or += (joined_or.empty() ? "" : " 또는 ") + value;
        joined_slash += (joined_slash.empty() ? "" : " / ") + value;
      }
      EXPECT_EQ(v->error_title, "목록에서 고르세요");
      EXPECT_EQ(v->error, "칸을 누르면 오른쪽에 생기는 ▼에서 " + joined_or + " 중 하나를 고르세요.");
      EXPECT_EQ(v->prompt_title, want.header);
      EXPECT_EQ(v->prompt, "▼를 눌러 " + joined_slash + " 중 선택");
    }
  }
}

// Starts telcon again in the same folder and compares the fakes' counters before and after. It
// adds a row to `runs` and a second workbook, so the checks that expect one of each have to come
// first.
void DemoDay::SecondRunTheSameDaySearchesNobodyAgainAndReportsOnlyItsOwnFinds() {
  const std::size_t naver_before = world_->naver().count();
  const std::size_t llm_before = world_->llm().count();
  const auto second = office_->run({"run", "--no-notify"}, "run2.log");
  ASSERT_EQ(second.exit_code, 0) << second.out;
  EXPECT_EQ(world_->naver().count(), naver_before);
  EXPECT_EQ(world_->llm().count(), llm_before);
  // Both counts are 0 because the first run moved the list out of the input folder, so there is
  // nothing to import.
  EXPECT_TRUE(contains(second.out, "1) 리스트 등록: 신규 0곳, 기존 0곳")) << second.out;
  EXPECT_TRUE(contains(second.out, "4) 정밀 조회 0곳")) << second.out;

  SQLite::Database db = store::connect(office_->db());
  SQLite::Statement q(db, "SELECT detail_checked, found, review, note FROM runs ORDER BY id");
  ASSERT_TRUE(q.executeStep());
  // Steps past the first run's row; the values read below belong to the second.
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getInt(), 0);
  EXPECT_EQ(q.getColumn(1).getInt(), 0);
  EXPECT_EQ(q.getColumn(2).getInt(), 0);
  EXPECT_EQ(q.getColumn(3).getString(), "화면");

  // The company of unknown kind was touched by today's import, so a second workbook comes,
  // named with the time of day, and it reports no finds of the first run.
  std::vector<fs::path> books;
  for (const auto& e : fs::directory_iterator(office_->output())) books.push_back(e.path());
  ASSERT_EQ(books.size(), 2u);
  for (const auto& p : books) {
    if (p == workbook()) continue;
    const std::string name = p.filename().string();
    // The date, an underscore, six characters for the time and the fixed ending. Lengths are in
    // bytes, so the Korean ending is measured from the same literal instead of being counted by
    // hand.
    ASSERT_EQ(name.size(), today_.size() + 1 + 6 + std::string("_연락처조회결과.xlsx").size()) << name;
    EXPECT_EQ(name.substr(0, today_.size() + 1), today_ + "_");
    const auto book = read_workbook(p);
    const SheetTable* found = sheet(book, "신규발견");
    ASSERT_NE(found, nullptr);
    // The header alone: the seven companies found earlier must not be reported as new a second
    // time.
    EXPECT_EQ(found->rows.size(), 1u);
    EXPECT_NE(sheet(book, "법인확인"), nullptr);
  }
}

void DemoDay::LibreOfficeOpensTheWorkbookWithTheKoreanTextIntact(const fs::path& converted) {
  // Stops here when there is no converted file, before an empty path reaches `read_workbook`.
  ASSERT_FALSE(converted.empty());
  const auto book = read_workbook(converted);
  const SheetTable* found = sheet(book, "신규발견");
  ASSERT_NE(found, nullptr);
  for (const auto* c : expecting(Expect::found)) EXPECT_NE(found->find_row(1, "상호", c->listed.name), 0u);
}

// Every check of the day in one case, so that the day runs once however ctest splits the
// cases into processes. The second run comes last: it adds to the ledger the others read.
TEST_F(DemoDay, OneWholeDay) {
  // These two are ASSERTs because the checks read what a complete run leaves; after a timeout or
  // an error exit they would only bury the cause under follow-on failures.
  ASSERT_FALSE(result_->timed_out) << result_->out;
  ASSERT_EQ(result_->exit_code, 0) << result_->out;

  // LibreOffice takes a while to open the workbook; it does so beside the other checks.
  const bool with_libreoffice = !kit::find_soffice().empty();
  // Declared before the future, so it is destroyed after it. The destructor of a future from
  // `std::async` waits for its task, so the folder outlives the conversion even when the case is
  // left early.
  kit::TempDir converted_dir;
  std::future<fs::path> converted;
  if (with_libreoffice)
    converted = std::async(std::launch::async,
                           [&] { return kit::soffice_convert(workbook(), converted_dir.path(), "xlsx"); });

  // The methods are public for this table: the test is a class derived from `DemoDay`, and C++
  // does not let a derived class form `&DemoDay::name` for a protected member. The order is part
  // of the test, with the second run last.
  const std::pair<const char*, void (DemoDay::*)()> checks[] = {
      {"PrintsTheStagesAndTheNotification", &DemoDay::PrintsTheStagesAndTheNotification},
      {"TheListIsMovedToTheDoneFolder", &DemoDay::TheListIsMovedToTheDoneFolder},
      {"LedgerHoldsWhatTheWorldPublishes", &DemoDay::LedgerHoldsWhatTheWorldPublishes},
      {"NoFaxOrCentreLineIsEverStored", &DemoDay::NoFaxOrCentreLineIsEverStored},
      {"RunsRowRecordsTheDay", &DemoDay::RunsRowRecordsTheDay},
      {"ServicesSawPoliteUse", &DemoDay::ServicesSawPoliteUse},
      {"WorkbookHasTheDaysSheetsAndValues", &DemoDay::WorkbookHasTheDaysSheetsAndValues},
      {"WorkbookDropDownsCoverTheDecisionColumns", &DemoDay::WorkbookDropDownsCoverTheDecisionColumns},
      {"SecondRunTheSameDaySearchesNobodyAgainAndReportsOnlyItsOwnFinds",
       &DemoDay::SecondRunTheSameDaySearchesNobodyAgainAndReportsOnlyItsOwnFinds},
  };
  for (const auto& [name, check] : checks) {
    // An ASSERT inside a check returns from that check only, so the ones after it still run; the
    // trace puts the check's name on each failure.
    SCOPED_TRACE(name);
    (this->*check)();
  }

  if (!with_libreoffice) {
    std::cout << "LibreOffice is not installed: the check of its copy of the workbook is left out\n";
    return;
  }
  SCOPED_TRACE("LibreOfficeOpensTheWorkbookWithTheKoreanTextIntact");
  // `get()` waits for the conversion to end and rethrows an exception from it, which then fails
  // the case here.
  LibreOfficeOpensTheWorkbookWithTheKoreanTextIntact(converted.get());
}

}  // namespace
}  // namespace telvane::e2e
