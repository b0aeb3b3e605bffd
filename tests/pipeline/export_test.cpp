/*
 * Exports a ledger to workbooks and CSV files, then reads them back to check rows, columns and
 * sheets. Most tests fill the fixture's ledger through con(), call export_all and compare the
 * cells by position, with the header as row 0. The command test instead runs the real console
 * program, so it first fills a ledger inside that program's own folder and then lets go of it. Two
 * further tests generate large ledgers, one of them past the row limit of a sheet.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "app/commands.h"
#include "calls/calls.h"
#include "kit/isolated_program.h"
#include "kit/ledger_test.h"
#include "kit/run_program.h"
#include "kit/workbook_files.h"
#include "kit/workbook_probe.h"
#include "pipeline/result_rows.h"
#include "sheets/csv.h"
#include "sheets/xlsx_reader.h"
#include "store/paths.h"
#include "util/dates.h"

namespace telvane::testing_results {
namespace {

using kit::cell_fill;
using kit::LedgerTest;
using kit::read_book;

const std::string FOUND(store::FOUND), PARTIAL(store::PARTIAL), UNFOUND(store::UNFOUND),
    REVIEW(store::REVIEW);

class ExportTest : public LedgerTest {
 protected:
  // Four companies, of which one is marked do-not-call, so a full export holds three. 나다 is added
  // before 가나 although it sorts after it, which keeps insertion order from passing as name order.
  // Only 나다 has phone numbers.
  void fill() {
    a_ = add_company("나다", {{"status", FOUND},
                              {"ceo", "김"},
                              {"bizno", "123-45-67890"},
                              {"phone", "0507-1234-5678"},
                              {"mobile", "010-2222-3333"},
                              {"mobile_url", "https://blog.naver.com/x"},
                              {"homepage", "http://nada.kr"},
                              {"confidence", "상"},
                              {"light_count", "4"},
                              {"detail_count", "2"},
                              {"found_at", "2026-10-02"},
                              {"last_light", "2026-10-30"}});
    add_finding(a_, FOUND, {{"phone", "0507-1234-5678"}, {"phone_src", "홈페이지"}});
    b_ = add_company("가나", {{"status", FOUND}});
    c_ = add_company("가가", {{"status", UNFOUND}});
    add_company("거부", {{"status", "제외"}, {"dnc", "1"}});
  }
  std::int64_t a_ = 0, b_ = 0, c_ = 0;
};

TEST_F(ExportTest, EveryCompanyButDoNotCallByStatusThenName) {
  fill();
  const auto path = dir_ / "out" / store::u8path("장부.xlsx");
  EXPECT_EQ(pipeline::export_all(con(), path, true), 3u);
  auto book = read_book(path);
  const auto& rows = book["업체장부"];
  // The header plus three companies; the do-not-call one is left out.
  ASSERT_EQ(rows.size(), 4u);
  // store::u8path("미확보") sorts before "확보완료".
  EXPECT_EQ(rows[1][0], "가가");
  // 가나 and 나다 share a status, so the name decides between them.
  EXPECT_EQ(rows[2][0], "가나");
  const auto& r = rows[3];
  EXPECT_EQ(r[0], "나다");
  EXPECT_EQ(r[1], "김");
  EXPECT_EQ(r[4], "123-45-67890");
  EXPECT_EQ(r[5], FOUND);
  // The 0507 number is exported with a label after it, while the mobile number below stays as
  // stored.
  EXPECT_EQ(r[6], "0507-1234-5678 (안심번호)");
  EXPECT_EQ(r[7], "010-2222-3333");
  EXPECT_EQ(r[13], "2026-10-02");
  EXPECT_EQ(r[14], "2026-10-30");
  EXPECT_EQ(r[17], "4");
  EXPECT_EQ(r[18], "2");
  EXPECT_EQ(r[19], "홈페이지");  // from the finding
  EXPECT_EQ(r[20], "블로그");    // guessed from mobile_url
  EXPECT_EQ(r[21], std::to_string(a_));
  // J4 is the tenth column of the fourth sheet row. With the header in row 1, that is the row of
  // 나다, held as rows[3] above.
  EXPECT_EQ(cell_fill(path, "업체장부", "J4"), "FFC6EFCE");
}

// The export reads the finding behind each stored number in its own query; every step of the
// saved source type must still come out as saved_src gives it.
TEST_F(ExportTest, SourceColumnsFollowTheSavedSourceSteps) {
  struct Case {
    const char* name;
    kit::Fields company;
    std::vector<kit::Fields> findings;  // in id order
    const char* phone_src;
    const char* mobile_src;
  };
  // Each case settles one step of the order in which a source is looked up. In 가02 the last
  // finding is for another number, so the second one wins over the first. In 가03 the newest
  // matching finding has no type; the older 블로그 is not used, and the newest one's evidence lies on
  // the homepage's host, giving 홈페이지. 가07 shows that a number with no known source is 미분류, and 가08
  // that without a number the column stays empty even if a type is stored.
  const std::vector<Case> cases = {
      {"가01 own column",
       {{"phone", "02-555-0001"}, {"phone_src", "공공데이터"}},
       {{{"phone", "02-555-0001"}, {"phone_src", "블로그"}}},
       "공공데이터",
       ""},
      {"가02 newest finding of the number",
       {{"phone", "02-555-0002"}},
       {{{"phone", "02-555-0002"}, {"phone_src", "블로그"}},
        {{"phone", "02-555-0002"}, {"phone_src", "기업정보사이트"}},
        {{"phone", "02-000-9999"}, {"phone_src", "구글플레이"}}},
       "기업정보사이트",
       ""},
      {"가03 newest finding without a type: guessed from its evidence",
       {{"phone", "02-555-0003"},
        {"homepage", "http://ga03.kr"},
        {"evidence_url", "https://blog.naver.com/a"}},
       {{{"phone", "02-555-0003"}, {"phone_src", "블로그"}},
        {{"phone", "02-555-0003"}, {"evidence_url", "http://ga03.kr/contact"}}},
       "홈페이지",
       ""},
      {"가04 finding's source and reason",
       {{"phone", "02-555-0004"}, {"mobile", "010-5555-0004"}},
       {{{"phone", "02-555-0004"}, {"source", "공공데이터"}},
        {{"mobile", "010-5555-0004"}, {"reason", "개인정보 보호책임자 번호"}}},
       "공공데이터",
       "개인정보책임자"},
      {"가05 no finding: the company's evidence",
       {{"phone", "02-555-0005"}, {"homepage", "http://ga05.kr"}, {"evidence_url", "http://ga05.kr/about"}},
       {{{"phone", "02-000-0005"}, {"phone_src", "블로그"}}},
       "홈페이지",
       ""},
      {"가06 mobile_url before any evidence",
       {{"mobile", "010-5555-0006"},
        {"mobile_url", "https://blog.naver.com/ga06"},
        {"homepage", "http://ga06.kr"},
        {"evidence_url", "http://ga06.kr"}},
       {{{"mobile", "010-5555-0006"}, {"evidence_url", "http://ga06.kr/contact"}}},
       "",
       "블로그"},
      {"가07 nothing known", {{"phone", "02-555-0007"}, {"mobile", "010-5555-0007"}}, {}, "미분류", "미분류"},
      {"가08 no numbers",
       {{"phone_src", "블로그"}},
       {{{"phone", "02-555-0008"}, {"phone_src", "블로그"}}},
       "",
       ""},
  };
  std::map<std::string, std::int64_t> ids;
  for (const auto& c : cases) {
    const auto id = add_company(c.name, c.company);
    // Findings are inserted in the listed order, so the last one listed for a number is its
    // newest.
    for (const auto& f : c.findings) add_finding(id, FOUND, f);
    ids[c.name] = id;
  }
  // Another company's finding of the same number never counts.
  add_finding(add_company("나 other", {}), FOUND, {{"phone", "02-555-0007"}, {"phone_src", "블로그"}});

  const auto path = dir_ / "sources.xlsx";
  pipeline::export_all(con(), path, true);
  std::map<std::string, std::vector<std::string>> exported;
  auto book = read_book(path);
  // Rows are keyed by company name, so the checks below don't depend on sort order. The header
  // lands in the map too, under its own first cell, and is never looked up.
  for (const auto& row : book["업체장부"]) exported[row[0]] = row;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& row = exported.at(c.name);
    // A hard stop, because the columns at 19 and 20 are read next.
    ASSERT_EQ(row.size(), 22u);
    EXPECT_EQ(row[19], c.phone_src);
    EXPECT_EQ(row[20], c.mobile_src);
    const store::Company stored = company(ids[c.name]);
    // Comparing with saved_src as well as with the literals ties the export's own query to the
    // function: if either one changes alone, this fails.
    EXPECT_EQ(row[19], pipeline::saved_src(con(), stored, "phone"));
    EXPECT_EQ(row[20], pipeline::saved_src(con(), stored, "mobile"));
  }
}

TEST_F(ExportTest, LargeLedgerStreams) {
  {
    // A single transaction keeps 5000 inserts fast. The block ends the statement and the
    // transaction before the export reads the ledger.
    SQLite::Transaction tx(con());
    SQLite::Statement q(
        con(),
        "INSERT INTO companies (name, name_norm, ceo, ceo_norm, first_seen, next_check, status, phone) "
        "VALUES (?, ?, '', '', '2026-01-01', '2026-12-01', ?, ?)");
    for (int i = 0; i < 5000; ++i) {
      // A statement that has been run must be reset before new values can be bound; on the first
      // turn this has no effect.
      q.reset();
      q.bind(1, "회사" + std::to_string(i));
      q.bind(2, "회사" + std::to_string(i));
      q.bind(3, i % 2 ? FOUND : UNFOUND);
      // Odd rows get a number from 02-555-1001 to 02-555-5999, so the last part always has four
      // digits; even rows have none.
      q.bind(4, i % 2 ? std::string("02-555-") + std::to_string(1000 + i) : std::string());
      q.exec();
    }
    tx.commit();
  }
  const auto path = dir_ / "big.xlsx";
  EXPECT_EQ(pipeline::export_all(con(), path, false), 5000u);
  // 5000 companies and the header.
  EXPECT_EQ(read_book(path)["업체장부"].size(), 5001u);
}

// Runs the real console program with its per-user folder in the test's folder; `out` gets its
// standard output and error together.
int run_telcon(const std::filesystem::path& home, const std::vector<std::string>& args, std::string& out) {
  kit::Program telcon = kit::isolated_program(TELCON_PATH, home);
  // The work folder is kept under home as well, so a run stays within the test's folder.
  telcon.env["TELVANE_WORK_DIR"] = (home / "work").string();
  auto r = kit::run_program(telcon, args, kit::OutputFiles{home / "stdout.txt", {}});
  // The text is replaced on each call, so a caller sees the output of the latest run only.
  out = r.out;
  return r.exit_code;
}

TEST_F(ExportTest, CommandWritesTheWorkbookOrTheTwoCsvFiles) {
  const auto home = dir_ / "home";
  {
    // The command opens its own ledger in the per-user folder.
    db_.emplace(store::connect(home / "data" / "companies.db"));
    fill();
    calls::RecordCallOptions o;
    record_call(con(), a_, calls::CONNECTED, o);
    // Pointing db_ back at the test's own ledger closes the connection to the program's file
    // before the program opens it.
    db_.emplace(store::connect(dir_ / "data" / "companies.db"));
  }
  std::string out;
  ASSERT_EQ(run_telcon(home, {"export"}, out), 0) << out;
  const std::string date = util::today();
  const auto book = home / "output" / store::u8path(date + "_업체장부_전체.xlsx");
  EXPECT_NE(out.find("3곳을 내보냈습니다: " + book.string()), std::string::npos) << out;
  // The same three companies as in the direct export, plus the header.
  EXPECT_EQ(read_book(book)["업체장부"].size(), 4u);

  const auto given = dir_ / store::u8path("지정.xlsx");
  ASSERT_EQ(run_telcon(home, {"export", "--out", given.string()}, out), 0) << out;
  EXPECT_NE(out.find("3곳을 내보냈습니다: " + given.string()), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(given));

  const auto crm = dir_ / "x.csv";
  // With both switches, --out names the CRM file, and the call log still goes to its dated default
  // name in the output folder.
  ASSERT_EQ(run_telcon(home, {"export", "--crm", "--calls", "--out", crm.string()}, out), 0) << out;
  const auto log = home / "output" / store::u8path(date + "_통화기록.csv");
  EXPECT_NE(out.find("CRM용 1곳을 내보냈습니다 (연락 거부 제외): " + crm.string()), std::string::npos) << out;
  EXPECT_NE(out.find("통화 기록 1건을 내보냈습니다: " + log.string()), std::string::npos) << out;
  EXPECT_EQ(sheets::read_csv_file(crm)[0][1], "대표자");  // the command always shows representatives
  // The header and the one call recorded above.
  EXPECT_EQ(sheets::read_csv_file(log).size(), 2u);

  // Without --out the CRM file gets a dated default name too.
  ASSERT_EQ(run_telcon(home, {"export", "--crm"}, out), 0) << out;
  EXPECT_TRUE(std::filesystem::exists(home / "output" / store::u8path(date + "_CRM_가져오기.csv")));
}

// A ledger beyond one sheet's rows: generated, exported, read back. Takes minutes and a few GB of
// disk, so it runs only when TELVANE_BIG_SHEETS is set.
TEST_F(ExportTest, LedgerBeyondOneSheetContinuesOnASecondSheetOfTheSameLayout) {
  if (!std::getenv("TELVANE_BIG_SHEETS")) GTEST_SKIP() << "set TELVANE_BIG_SHEETS=1 to run";
  // 1000 rows more than one sheet can take, so the second sheet must hold exactly 1000.
  constexpr std::size_t kRows = sheets::kMaxSheetDataRows + 1000;
  {
    SQLite::Transaction tx(con());
    SQLite::Statement ins(
        con(),
        "INSERT INTO companies (name, name_norm, ceo, ceo_norm, status, first_seen, next_check) "
        "VALUES (?, ?, '', '', ?, '2026-01-01', '2026-12-01')");
    for (std::size_t i = 0; i < kRows; ++i) {
      // Starting from 1000000 gives all names the same number of digits, so sorting them as text
      // keeps the numeric order. Together with the shared status, this makes the last name
      // generated the last row exported.
      const std::string name = "업체" + std::to_string(1000000 + i);
      ins.bind(1, name);
      ins.bind(2, name);
      ins.bind(3, UNFOUND);
      ins.exec();
      ins.reset();
    }
    tx.commit();
  }
  const auto path = dir_ / store::u8path("큰장부.xlsx");
  EXPECT_EQ(pipeline::export_all(con(), path, false), kRows);
  sheets::XlsxReader book(path);
  ASSERT_EQ(book.sheets().size(), 2u);
  EXPECT_EQ(book.sheets()[0].name, "업체장부");
  EXPECT_EQ(book.sheets()[1].name, "업체장부_2");
  std::vector<std::size_t> data_rows;
  std::vector<std::string> headers, last_names;
  for (std::size_t s = 0; s < 2; ++s) {
    std::size_t n = 0;
    std::string header, last;
    // Rows are handed over one at a time, and only the count, the first header cell and the latest
    // name are kept, so the huge sheet is never held in memory here.
    book.read_sheet(s, [&](std::uint32_t number, const sheets::Row& row) {
      // Row numbers start at 1, and each sheet has its own header there, which is not counted as
      // data.
      if (number == 1)
        header = row.empty() ? "" : row[0].as_text();
      else {
        ++n;
        last = row.empty() ? "" : row[0].as_text();
      }
      return true;
    });
    data_rows.push_back(n);
    headers.push_back(header);
    last_names.push_back(last);
  }
  EXPECT_EQ(data_rows, (std::vector<std::size_t>{sheets::kMaxSheetDataRows, 1000}));
  EXPECT_EQ(headers[0], headers[1]);
  EXPECT_EQ(last_names[1], "업체" + std::to_string(1000000 + kRows - 1));
}

}  // namespace
}  // namespace telvane::testing_results
