/*
 * Drives the workbook import from an input folder into a temporary SQLite ledger and checks the
 * rows, the warnings and where each workbook ends up. The fixture's tests seed the ledger or write
 * workbooks, run import_lists for a fixed date, then read the companies back in id order. Two
 * table tests call next_check_date and the masked-name lookup directly, without workbooks. The
 * last test goes through the command instead and compares its printed text. Imported workbooks
 * move to '처리완료' and unreadable ones to '읽지못한파일', so one test can import several times from the
 * same folder.
 */
#include "pipeline/import.h"
#include "app/stage_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <SQLiteCpp/Statement.h>

#include "analysis/normalize.h"
#include "app/commands.h"
#include "calls/calls.h"
#include "kit/ledger_rows.h"
#include "kit/status_words.h"
#include "kit/workbook_files.h"
#include "pipeline/schedule.h"
#include "store/db.h"
#include "store/paths.h"

namespace telvane::pipeline {
namespace {

namespace fs = std::filesystem;
using kit::TempDir;
using kit::TextSheet;
using Rows = std::vector<std::vector<std::string>>;

// The expected due dates are counted from this day and moved workbooks carry it as a name prefix,
// so changing it means reworking both.
constexpr const char* kRunDate = "2026-10-15";

// ---- next_check_date ---------------------------------------------------------------------

TEST(NextCheckDate, ByStatusSettingsAndAge) {
  // The period has three meanings in these cases: -1 stops rechecks, 0 chooses the interval by the
  // company's age, and a positive number is a fixed interval in days. For a found company only
  // found_days counts, and 0 there means no further check.
  struct Case {
    const char* name;
    std::string status;
    const char* first_seen;
    int period, found_days, min_days;
    const char* due;
  };
  const std::string unfound(store::UNFOUND), found(store::FOUND), excluded(store::EXCLUDED);
  // The age steps show at their edges: up to 179 days old gives 30 days (2026-11-14), 180 to 729
  // gives 60 (2026-12-14), and from 730 on 90 (2027-01-13). The minimum lifts a fixed period of 7
  // to 30, but the last case keeps the 30-day age step although its minimum is 40.
  const Case cases[] = {
      {"excluded", excluded, "2026-10-15", 0, 365, 30, "9999-12-31"},
      {"found", found, "2020-01-01", 0, 365, 30, "2027-10-15"},
      {"found, never again", found, "2026-10-15", 0, 0, 30, "9999-12-31"},
      {"found ignores a stopped period", found, "2026-10-15", -1, 365, 30, "2027-10-15"},
      {"period stopped", unfound, "2026-10-15", -1, 365, 30, "9999-12-31"},
      {"period raised to the minimum", unfound, "2026-10-15", 7, 365, 30, "2026-11-14"},
      {"period above the minimum", unfound, "2026-10-15", 45, 365, 30, "2026-11-29"},
      {"new today", unfound, "2026-10-15", 0, 365, 30, "2026-11-14"},
      {"179 days old", unfound, "2026-04-19", 0, 365, 30, "2026-11-14"},
      {"180 days old", unfound, "2026-04-18", 0, 365, 30, "2026-12-14"},
      {"729 days old", unfound, "2024-10-16", 0, 365, 30, "2026-12-14"},
      {"730 days old", unfound, "2024-10-15", 0, 365, 30, "2027-01-13"},
      {"seen in the future", unfound, "2027-01-01", 0, 365, 30, "2026-11-14"},
      {"age periods not raised", std::string(store::PARTIAL), "2026-10-15", 0, 365, 40, "2026-11-14"},
  };
  for (const auto& c : cases) {
    store::Config config;
    config.recheck_period_days = c.period;
    config.recheck_found_days = c.found_days;
    config.search_min_days = c.min_days;
    // A label that status_of_label does not know makes value() throw, so a wrong status in the
    // table ends the test instead of passing unnoticed.
    EXPECT_EQ(next_check_date(app::schedule(config), c.first_seen, store::status_of_label(c.status).value(),
                              kRunDate),
              c.due)
        << c.name;
  }
}

// ---- import_lists ------------------------------------------------------------------------

class Import : public ::testing::Test {
 protected:
  // Only the input folder is created here. The ledger's own "data" folder does not exist yet, so
  // these tests also rely on store::connect to make it.
  void SetUp() override {
    config_.input_dir = dir_ / "명단";
    fs::create_directories(config_.input_dir);
    config_.db_path = dir_ / "data" / "companies.db";
    ledger_ = std::make_unique<SQLite::Database>(store::connect(config_.db_path));
  }

  // A finished import moves the workbook away, so a test can write the same file name again for
  // its next run.
  void list(const std::string& file, const Rows& rows, const std::string& sheet = "Sheet1") {
    kit::write_text_workbook(config_.input_dir / store::u8path(file), {TextSheet{sheet, rows}});
  }

  // Takes whatever lies in the input folder at that moment. A different date for a second run
  // keeps its moved files apart from those of the first.
  ImportResult run(const std::string& date = kRunDate) {
    return import_lists(*ledger_, config_.input_dir, date);
  }

  // The id order is the order of insertion, which is why tests can address rows by index: seeded
  // companies first, then new ones in sheet order.
  std::vector<store::Company> companies() {
    SQLite::Statement q(*ledger_, "SELECT * FROM companies ORDER BY id");
    std::vector<store::Company> out;
    while (q.executeStep()) out.push_back(store::company_from_row(q));
    return out;
  }

  // Returns the lowest id when several companies share the name. A missing name records a failure
  // and yields an empty company, so the caller's following checks still run.
  store::Company company(const std::string& name) {
    for (auto& c : companies())
      if (c.name == name) return c;
    ADD_FAILURE() << "no company " << name;
    return {};
  }

  // The seeded dates differ from the run date, so a value the import rewrote can be told from one
  // it left alone. The extra SQL is pasted into an UPDATE after the insert, so it can override the
  // defaults, including the corp_type derived from the status.
  std::int64_t add_company(const std::string& name, const std::string& ceo, const std::string& status,
                           const std::string& extra_sql = "") {
    const std::int64_t id = kit::add_company(
        *ledger_, name,
        {{"ceo", ceo}, {"status", status}, {"corp_type", status == store::CORP_CHECK ? "확인필요" : "법인"}},
        {{"first_seen", "2025-01-01"}, {"next_check", "2026-12-01"}});
    if (!extra_sql.empty())
      ledger_->exec("UPDATE companies SET " + extra_sql + " WHERE id = " + std::to_string(id));
    return id;
  }

  // Members are destroyed in reverse order, so the ledger closes before the folder that holds its
  // file goes away.
  TempDir dir_;
  store::Config config_;
  // Held by pointer so that a test can close the connection before the command opens the same
  // file.
  std::unique_ptr<SQLite::Database> ledger_;
};

// store::u8path("등록일"), not "설립일": a founding-date column would mark the sheet as a corporation list.
const std::vector<std::string> kHeader = {"상호", "대표자", "업종", "주소", "사업자등록번호", "등록일"};

// Four rows cover the four outcomes: a number with 81 in the middle is a corporation, one with 05
// is turned away, a row with neither number nor marking is parked, and "(주)" in the name is enough
// without a number. Hence three new companies and two warnings.
TEST_F(Import, RegistersCorporationsParksUnknownsAndSkipsSoleProprietors) {
  list("a_명단.xlsx",
       {kHeader,
        {"가나상사", "홍길동", "제조", "서울특별시 중구 세종대로 1", "123-81-45678", "2024.10.01"},
        {"다라상회", "김영희", "도소매", "부산광역시", "123-05-45678", ""},
        {"마바", "이순신", "", "", "", ""},
        {"(주)사아", "", "", "", "", "20261001"}});
  auto r = run();
  EXPECT_EQ(r.new_count, 3);
  EXPECT_EQ(r.updated, 0);
  ASSERT_EQ(r.warnings.size(), 2u);
  EXPECT_EQ(r.warnings[0],
            "a_명단.xlsx: 개인사업자·단체 1곳은 대상이 아니라 등록하지 않음 (사업자등록번호 기준)");
  EXPECT_EQ(r.warnings[1],
            "a_명단.xlsx: 법인인지 확인할 수 없는 1곳은 '법인확인필요'로 등록하고 조회하지 않음 "
            "(사업자등록번호 열을 "
            "넣거나, 파일 이름에 '법인'을 넣거나, 결과 파일 '법인확인' 시트에서 확인)");

  // The sole proprietor in the second row left no record, so all[1] is the sheet's third row.
  auto all = companies();
  ASSERT_EQ(all.size(), 3u);
  const auto& corp = all[0];
  EXPECT_EQ(corp.name, "가나상사");
  EXPECT_EQ(corp.status, store::UNFOUND);
  EXPECT_EQ(corp.needs_detail, 1);
  EXPECT_EQ(corp.next_check, kRunDate);
  EXPECT_EQ(corp.detail_reason, "신규");
  // The list writes this date as 2024.10.01 and another as 20261001; both are stored in the dashed
  // form.
  EXPECT_EQ(corp.first_seen, "2024-10-01");
  EXPECT_EQ(corp.source_file, "a_명단.xlsx");
  EXPECT_EQ(corp.corp_type, "법인");
  EXPECT_EQ(corp.corp_reason, "사업자등록번호(법인)");
  EXPECT_EQ(corp.bizno, "123-81-45678");
  EXPECT_EQ(corp.updated_at, kRunDate);

  const auto& unknown = all[1];
  EXPECT_EQ(unknown.name, "마바");
  EXPECT_EQ(unknown.status, store::CORP_CHECK);
  EXPECT_EQ(unknown.needs_detail, 0);
  // This far date stands for "never due". The parked company keeps the reason '신규' but is not
  // queued for detail.
  EXPECT_EQ(unknown.next_check, "9999-12-31");
  EXPECT_EQ(unknown.detail_reason, "신규");
  EXPECT_EQ(unknown.first_seen, kRunDate);  // no date in the list
  EXPECT_EQ(unknown.corp_type, "확인필요");

  EXPECT_EQ(all[2].name, "(주)사아");
  EXPECT_EQ(all[2].corp_reason, "상호의 법인 표기");
  EXPECT_EQ(all[2].first_seen, "2026-10-01");

  // The workbook must leave the folder, or the next run would read it again.
  EXPECT_FALSE(fs::exists(config_.input_dir / store::u8path("a_명단.xlsx")));
  EXPECT_TRUE(
      fs::exists(config_.input_dir / store::u8path("처리완료") / store::u8path("2026-10-15_a_명단.xlsx")));
}

// Matching works by name and representative, since the second row has no business number. The
// first run counts rows, not companies: two new and one update from three rows. In the second run
// all three rows are updates.
TEST_F(Import, ASecondImportUpdatesInsteadOfDuplicating) {
  const Rows rows = {kHeader,
                     {"가나상사", "홍길동", "", "", "123-81-45678", ""},
                     {"가나상사", "홍길동", "제조", "", "", ""},  // same company twice in one file
                     {"마바", "이순신", "", "", "", ""}};
  list("명단.xlsx", rows);
  auto first = run();
  EXPECT_EQ(first.new_count, 2);
  EXPECT_EQ(first.updated, 1);
  list("명단.xlsx", rows);
  auto second = run("2026-10-16");
  EXPECT_EQ(second.new_count, 0);
  EXPECT_EQ(second.updated, 3);
  ASSERT_EQ(companies().size(), 2u);
  // The first row left the business empty, so the value comes from the repeated row of the same
  // company.
  EXPECT_EQ(company("가나상사").business, "제조");
  EXPECT_EQ(company("가나상사").updated_at, "2026-10-16");
  EXPECT_EQ(company("가나상사").source_file, "명단.xlsx");
  EXPECT_TRUE(
      fs::exists(config_.input_dir / store::u8path("처리완료") / store::u8path("2026-10-15_명단.xlsx")));
  EXPECT_TRUE(
      fs::exists(config_.input_dir / store::u8path("처리완료") / store::u8path("2026-10-16_명단.xlsx")));
}

// The list brings another address, a number and a business. The stored address wins, the two empty
// fields are filled, and status, phone and next check stay because the company was already found.
TEST_F(Import, ExistingCompaniesAreFilledOnlyWhereEmpty) {
  add_company("가나상사", "홍길동", std::string(store::FOUND),
              "address = '서울 중구 세종대로 1', phone = '02-123-4567', next_check = '2027-10-01'");
  list("b.xlsx",
       {kHeader, {"가나상사", "홍길동", "제조", "부산광역시 해운대구 센텀로 9", "123-81-45678", ""}});
  auto r = run();
  EXPECT_EQ(r.updated, 1);
  auto c = company("가나상사");
  EXPECT_EQ(c.address, "서울 중구 세종대로 1");
  EXPECT_EQ(c.bizno, "123-81-45678");
  EXPECT_EQ(c.business, "제조");
  EXPECT_EQ(c.status, store::FOUND);
  EXPECT_EQ(c.phone, "02-123-4567");
  EXPECT_EQ(c.next_check, "2027-10-01");
  EXPECT_EQ(c.needs_detail, 0);
}

TEST_F(Import, ALaterListConfirmsAParkedCorporation) {
  add_company("마바", "이순신", std::string(store::CORP_CHECK), "next_check = '9999-12-31'");
  // The helper would give a company in review the type '법인', so the extra SQL sets it back to
  // unconfirmed; otherwise the list would have nothing to confirm.
  add_company("자차", "", std::string(store::REVIEW), "corp_type = '확인필요'");
  list("c.xlsx",
       {kHeader, {"마바", "이순신", "", "", "220-87-12345", ""}, {"자차", "", "", "", "220-86-12345", ""}});
  run();
  auto parked = company("마바");
  // Confirming the kind also puts the company to work: it becomes unfound, queued for detail and
  // due on the run date instead of never.
  EXPECT_EQ(parked.status, store::UNFOUND);
  EXPECT_EQ(parked.needs_detail, 1);
  EXPECT_EQ(parked.next_check, kRunDate);
  EXPECT_EQ(parked.corp_type, "법인");
  EXPECT_EQ(parked.corp_reason, "사업자등록번호(법인)");
  auto other = company("자차");
  EXPECT_EQ(other.status, store::REVIEW);  // only CORP_CHECK is released
  EXPECT_EQ(other.corp_type, "법인");
  // Still the date the helper seeded, so learning the kind did not reschedule this company.
  EXPECT_EQ(other.next_check, "2026-12-01");
}

// The refusal goes in through calls::record_call rather than through seeded columns, so the test
// covers what a real refusal leaves behind together with the import that follows it.
TEST_F(Import, ACompanyThatRefusedCallsStaysExcludedWhenAListBringsItAgain) {
  const auto id = add_company("가나상사", "홍길동", std::string(store::FOUND),
                              "phone = '02-123-4567', corp_type = '확인필요'");
  calls::RecordCallOptions call;
  call.at = std::chrono::system_clock::now();
  calls::record_call(*ledger_, id, calls::REFUSED, call);

  list("r.xlsx", {kHeader, {"가나상사", "홍길동", "제조", "서울특별시 중구 세종대로 1", "123-81-45678", ""}});
  auto r = run();
  EXPECT_EQ(r.new_count, 0);
  EXPECT_EQ(r.updated, 1);
  ASSERT_EQ(companies().size(), 1u);
  auto c = company("가나상사");
  EXPECT_EQ(c.status, store::EXCLUDED);
  EXPECT_EQ(c.dnc, 1);
  EXPECT_EQ(c.needs_detail, 0);
  EXPECT_EQ(c.next_check, "9999-12-31");
  EXPECT_EQ(c.phone, "");
  EXPECT_EQ(c.corp_type, "법인");  // the kind is learnt, the refusal stays
}

// The row matches on name and representative together, so the company of the same name under 박철수
// must stay as it is.
TEST_F(Import, ASoleProprietorRowExcludesTheMatchingCompany) {
  add_company("다라상회", "김영희", std::string(store::FOUND),
              "phone = '02-555-1234', mobile = '010-1234-5678', needs_detail = 1");
  add_company("다라상회", "박철수", std::string(store::FOUND), "phone = '02-555-9999'");
  list("d.xlsx", {kHeader, {"다라상회", "김영희", "", "", "123-05-45678", ""}});
  auto r = run();
  EXPECT_EQ(r.new_count, 0);
  // The exclusion changes a stored row but counts neither as new nor as updated.
  EXPECT_EQ(r.updated, 0);
  auto all = companies();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].status, store::EXCLUDED);
  EXPECT_EQ(all[0].corp_type, "개인");
  EXPECT_EQ(all[0].corp_reason, "사업자등록번호(개인사업자·단체)");
  // Excluding also clears both phone numbers and takes the company out of the detail queue,
  // although it was queued before.
  EXPECT_EQ(all[0].phone, "");
  EXPECT_EQ(all[0].mobile, "");
  EXPECT_EQ(all[0].next_check, "9999-12-31");
  EXPECT_EQ(all[0].needs_detail, 0);
  EXPECT_EQ(all[0].updated_at, kRunDate);
  EXPECT_EQ(all[1].status, store::FOUND);  // another representative: another company
  EXPECT_EQ(all[1].phone, "02-555-9999");
}

// An asterisk stands for one unknown letter, so '김**' fits '김철수'. With just one fitting company
// the full name replaces the mask instead of making a second record.
TEST_F(Import, AMaskedRepresentativeIsCompletedWhenUnambiguous) {
  add_company("가나상사", "김**", std::string(store::UNFOUND));
  list("e.xlsx", {kHeader, {"가나상사", "김철수", "", "", "123-81-45678", ""}});
  auto r = run();
  EXPECT_EQ(r.new_count, 0);
  EXPECT_EQ(r.updated, 1);
  ASSERT_EQ(companies().size(), 1u);
  EXPECT_EQ(company("가나상사").ceo, "김철수");
  // The normalised name has to change with the displayed one, since the lookup compares the
  // normalised form.
  EXPECT_EQ(company("가나상사").ceo_norm, analysis::norm_person("김철수"));

  // A masked row for a fully known representative finds it, and keeps the full name.
  list("f.xlsx", {kHeader, {"가나상사", "김*수", "도매", "", "", ""}});
  r = run();
  EXPECT_EQ(r.updated, 1);
  EXPECT_EQ(company("가나상사").ceo, "김철수");
  EXPECT_EQ(company("가나상사").business, "도매");
}

// Both '김**' and '김*수' fit '김철수'. Picking one could join two different people, so the row becomes
// a third company and both masks stay.
TEST_F(Import, TwoMaskedCandidatesMatchNeither) {
  add_company("가나상사", "김**", std::string(store::UNFOUND));
  add_company("가나상사", "김*수", std::string(store::UNFOUND));
  list("g.xlsx", {kHeader, {"가나상사", "김철수", "", "", "123-81-45678", ""}});
  auto r = run();
  EXPECT_EQ(r.new_count, 1);
  EXPECT_EQ(companies().size(), 3u);
  EXPECT_EQ(companies()[0].ceo, "김**");
  EXPECT_EQ(companies()[1].ceo, "김*수");
}

TEST(SameCompanyMasked, SurnameLengthAndMask) {
  TempDir dir;
  auto ledger = store::connect(dir / "c.db");
  // Stores the same text as the plain and the normalised representative, so what the lookup
  // returns can be compared directly with what was added.
  auto add = [&](const char* ceo) {
    SQLite::Statement ins(ledger,
                          "INSERT INTO companies (name, name_norm, ceo, ceo_norm, first_seen, next_check) "
                          "VALUES ('가나', '가나', ?, ?, '2026-01-01', '2026-01-01')");
    ins.bind(1, ceo);
    ins.bind(2, ceo);
    ins.exec();
  };
  add("김**");
  add("이철수");
  add("");
  struct Case {
    const char* ceo;
    const char* found;  // stored representative, or "" for nothing
  };
  // Length must agree, so '김철' and '김철수이' miss '김**', and the surname must agree, so '박철수' misses
  // too. The mask may be on either side: '이*수' finds '이철수'. Two full names give nothing here even
  // when equal, and an empty name does not match the stored empty one.
  const Case cases[] = {{"김철수", "김**"},  {"김철", ""},   {"김철수이", ""}, {"박철수", ""},
                        {"이*수", "이철수"}, {"이철수", ""}, {"", ""}};
  for (const auto& c : cases) {
    auto got = detail::same_company_masked(ledger, "가나", c.ceo);
    EXPECT_EQ(got ? got->ceo_norm : "", c.found) << c.ceo;
  }
  // The same representative under another company name finds nothing.
  EXPECT_FALSE(detail::same_company_masked(ledger, "다라", "김철수"));
}

TEST_F(Import, ExpandingAndLockedWorkbooksAreSetAsideAndTheOthersImported) {
  // 5000 rows naming one 64 KB shared string: 320 MB of text from a file of some kilobytes.
  std::string rows;
  // The type "s" makes the cell value an index into the shared strings, so each row costs a few
  // bytes in the file but a full copy of entry 0 once read.
  for (int i = 1; i <= 5000; ++i) rows += "<row><c t=\"s\"><v>0</v></c></row>";
  kit::write_zip(config_.input_dir / store::u8path("a_폭탄.xlsx"),
                 kit::minimal_xlsx({kit::sheet_xml(rows)},
                                   "<sst><si><t>" + std::string(64u << 10, 'x') + "</t></si></sst>"));
  std::string locked("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  locked += std::string(600, '\0');
  // Writes the name with a zero byte after each letter, as UTF-16 text. The braces matter: they
  // build a two-character string, while parentheses would ask for a repeat count.
  for (char c : std::string("EncryptionInfo")) locked += std::string{c, '\0'};
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // import opens it.
  std::ofstream(config_.input_dir / store::u8path("b_암호.xlsx"), std::ios::binary) << locked;
  list("c_정상.xlsx", {kHeader, {"가나상사", "홍길동", "", "", "123-81-45678", ""}});

  // The prefixes a_, b_ and c_ fix the order of the warnings, and the good workbook comes last to
  // show that the two failures before it do not end the run.
  auto r = run();
  EXPECT_EQ(r.new_count, 1);
  ASSERT_EQ(r.warnings.size(), 2u);
  // rfind with position 0 tests for a prefix; the text after the bracket is only searched for its
  // key words.
  EXPECT_EQ(r.warnings[0].rfind("a_폭탄.xlsx: 엑셀 파일로 읽을 수 없어 등록하지 않음 (", 0), 0u)
      << r.warnings[0];
  EXPECT_NE(r.warnings[0].find("너무 큽니다"), std::string::npos) << r.warnings[0];
  EXPECT_EQ(r.warnings[1].rfind("b_암호.xlsx: 엑셀 파일로 읽을 수 없어 등록하지 않음 (암호가 걸린 파일", 0),
            0u)
      << r.warnings[1];
  EXPECT_TRUE(fs::exists(config_.input_dir / store::u8path("읽지못한파일") /
                         store::u8path("2026-10-15_a_폭탄.xlsx")));
  EXPECT_TRUE(fs::exists(config_.input_dir / store::u8path("읽지못한파일") /
                         store::u8path("2026-10-15_b_암호.xlsx")));
  EXPECT_TRUE(
      fs::exists(config_.input_dir / store::u8path("처리완료") / store::u8path("2026-10-15_c_정상.xlsx")));
  ASSERT_EQ(companies().size(), 1u);
  EXPECT_EQ(companies()[0].name, "가나상사");
}

// Upper-case extensions and .xlsm are accepted. Excel's "~$" lock files, the old .xls format and
// subfolders are passed over without a warning. Each skipped workbook names its own company, so
// reading one by mistake would show up in the list of names.
TEST_F(Import, OnlyWorkbooksDirectlyInTheFolderAndBrokenOnesAreSetAside) {
  list("b_정상.XLSX", {kHeader, {"가나상사", "홍길동", "", "", "123-81-45678", ""}});
  list("~$b_정상.xlsx", {kHeader, {"잠금파일", "", "", "", "123-81-45679", ""}});
  list("c_매크로.xlsm", {kHeader, {"다라", "", "", "", "123-81-45670", ""}});
  list("d.xls", {kHeader, {"옛형식", "", "", "", "123-81-45671", ""}});
  fs::create_directories(config_.input_dir / store::u8path("보관"));
  kit::write_text_workbook(config_.input_dir / store::u8path("보관") / "old.xlsx",
                           {TextSheet{"S", {kHeader, {"하위폴더", "", "", "", "123-81-45672", ""}}}});
  std::ofstream(config_.input_dir / store::u8path("a_깨진.xlsx")) << "이것은 엑셀이 아님";
  fs::create_directories(config_.input_dir / store::u8path("처리완료"));
  // Occupies the name that b_정상.XLSX will be moved to, so the move meets an existing file.
  std::ofstream(config_.input_dir / store::u8path("처리완료") / store::u8path("2026-10-15_b_정상.XLSX"))
      << "earlier";

  auto r = run();
  EXPECT_EQ(r.new_count, 2);
  ASSERT_GE(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].rfind("a_깨진.xlsx: 엑셀 파일로 읽을 수 없어 등록하지 않음 (", 0), 0u)
      << r.warnings[0];
  EXPECT_NE(r.warnings[0].find("'읽지못한파일' 폴더로 옮김"), std::string::npos);
  EXPECT_EQ(r.warnings.size(), 1u);

  std::vector<std::string> names;
  for (const auto& c : companies()) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"가나상사", "다라"}));
  EXPECT_TRUE(fs::exists(config_.input_dir / store::u8path("~$b_정상.xlsx")));
  EXPECT_TRUE(fs::exists(config_.input_dir / "d.xls"));
  EXPECT_TRUE(fs::exists(config_.input_dir / store::u8path("보관") / "old.xlsx"));
  EXPECT_TRUE(fs::exists(config_.input_dir / store::u8path("읽지못한파일") /
                         store::u8path("2026-10-15_a_깨진.xlsx")));
  EXPECT_FALSE(fs::exists(config_.input_dir / store::u8path("a_깨진.xlsx")));
  // The placeholder held seven bytes, so a size above 100 proves that the workbook took its place.
  EXPECT_GT(
      fs::file_size(config_.input_dir / store::u8path("처리완료") / store::u8path("2026-10-15_b_정상.XLSX")),
      100u);  // replaced
  EXPECT_TRUE(
      fs::exists(config_.input_dir / store::u8path("처리완료") / store::u8path("2026-10-15_c_매크로.xlsm")));

  // The next day nothing is left to import or to warn about.
  auto again = run("2026-10-16");
  EXPECT_EQ(again.new_count + again.updated, 0);
  EXPECT_TRUE(again.warnings.empty());
}

// A row of inline text cells from column A; an empty text leaves its cell out.
std::string inline_row(int number, const std::vector<std::string>& cells) {
  std::string out = "<row r=\"" + std::to_string(number) + "\">";
  // The column letter is counted up from 'A', which holds for at most 26 cells, and the text goes
  // into the XML unescaped, so it must not contain markup characters. An omitted cell still uses
  // up its letter: a gap in B leaves the next text in C.
  for (std::size_t c = 0; c < cells.size(); ++c)
    if (!cells[c].empty())
      out += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + std::to_string(number) +
             "\" t=\"inlineStr\"><is><t>" + cells[c] + "</t></is></c>";
  return out + "</row>";
}

TEST_F(Import, AWorkbookDamagedPartWayIsRolledBackWhole) {
  // Rows go into the ledger as the sheet is read; the damage on row 5 is found after an update,
  // a new company and an exclusion were already written.
  add_company("가나상사", "홍길동", std::string(store::UNFOUND));
  add_company("마바", "", std::string(store::UNFOUND));
  const auto before = companies();
  const std::string rows =
      inline_row(1, kHeader) +
      inline_row(2, {"가나상사", "홍길동", "도소매", "서울특별시 중구 세종대로 1", "123-81-45678", ""}) +
      inline_row(3, {"다라", "", "", "", "123-81-45670", ""}) +
      inline_row(4, {"마바", "", "", "", "123-05-45671", ""}) +
      "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>7</v></c></row>";
  // No shared strings are passed, so the index 7 in row 5 points at nothing, and the reader
  // notices only after the four rows above it.
  kit::write_zip(config_.input_dir / store::u8path("a_손상.xlsx"), kit::minimal_xlsx({kit::sheet_xml(rows)}));
  list("b_정상.xlsx", {kHeader, {"사아", "", "", "", "123-81-45672", ""}});

  // The counts are rolled back with the rows: the one new company comes from the second workbook,
  // and the update in row 2 of the damaged one is not reported.
  auto r = run();
  EXPECT_EQ(r.new_count, 1);
  EXPECT_EQ(r.updated, 0);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].rfind("a_손상.xlsx: 엑셀 파일로 읽을 수 없어 등록하지 않음 (", 0), 0u)
      << r.warnings[0];
  EXPECT_NE(r.warnings[0].find("공유 문자열 번호가 범위를 벗어났습니다"), std::string::npos) << r.warnings[0];

  const auto after = companies();
  ASSERT_EQ(after.size(), 3u);
  // Compares the fields that rows 2 and 4 would have changed: business, address and number from
  // the update, status, type and next check from the exclusion.
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].name);
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].status, before[i].status);
    EXPECT_EQ(after[i].business, before[i].business);
    EXPECT_EQ(after[i].address, before[i].address);
    EXPECT_EQ(after[i].bizno, before[i].bizno);
    EXPECT_EQ(after[i].corp_type, before[i].corp_type);
    EXPECT_EQ(after[i].next_check, before[i].next_check);
    EXPECT_EQ(after[i].updated_at, before[i].updated_at);
  }
  EXPECT_EQ(after[2].name, "사아");
  EXPECT_TRUE(fs::exists(config_.input_dir / store::u8path("읽지못한파일") /
                         store::u8path("2026-10-15_a_손상.xlsx")));
  EXPECT_TRUE(
      fs::exists(config_.input_dir / store::u8path("처리완료") / store::u8path("2026-10-15_b_정상.xlsx")));
}

TEST_F(Import, AFailedMoveKeepsTheCommittedRowsAndTheFile) {
  // A plain file already has the folder's name, so the folder cannot be created and the move fails
  // after the rows were committed.
  std::ofstream(config_.input_dir / store::u8path("처리완료")) << "a file where the done folder belongs";
  list("a.xlsx", {kHeader, {"가나상사", "홍길동", "", "", "123-81-45678", ""}});
  auto r = run();
  EXPECT_EQ(r.new_count, 1);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].rfind("a.xlsx: 등록은 했지만 '처리완료' 폴더로 옮기지 못함 (", 0), 0u)
      << r.warnings[0];
  EXPECT_TRUE(fs::exists(config_.input_dir / "a.xlsx"));
  // The workbook is still in place and is read again. Its row now matches the stored company, so
  // the repeat is an update and no duplicate appears.
  auto again = run();
  EXPECT_EQ(again.new_count, 0);
  EXPECT_EQ(again.updated, 1);
  EXPECT_EQ(companies().size(), 1u);
}

TEST_F(Import, ReaderWarningsComeFirstForEachFile) {
  // There is no number column, so '법인' in the file name is what makes 가나 a corporation. Row
  // numbers in warnings count the header as 1, so the nameless row is 2.
  list("법인_명단.xlsx", {{"상호", "대표자"}, {"", "홍길동"}, {"가나", "김영희"}});
  auto r = run();
  EXPECT_EQ(r.new_count, 1);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], "법인_명단.xlsx / Sheet1 2행: 상호가 비어 있어 건너뜀");
  EXPECT_EQ(company("가나").corp_reason, "법인 명단(파일·시트 이름 또는 제목)");
  EXPECT_EQ(company("가나").status, store::UNFOUND);
}

TEST_F(Import, TheCommandPrintsWarningsAndTotals) {
  list("a.xlsx", {kHeader, {"가나상사", "홍길동", "", "", "123-81-45678", ""}, {"마바", "", "", "", "", ""}});
  // The command opens the ledger itself from the configured path, so the fixture's connection is
  // closed first. After this the helpers that use ledger_ must not be called.
  ledger_.reset();
  app::CommandContext ctx;
  ctx.config = config_;
  ctx.run_date = kRunDate;
  std::ostringstream out;
  ctx.out = &out;
  EXPECT_EQ(app::cmd_import(ctx), 0);
  // The parked company is part of the '신규 2곳' total, and a warning does not change the exit code
  // 0.
  EXPECT_EQ(out.str(),
            "경고: a.xlsx: 법인인지 확인할 수 없는 1곳은 '법인확인필요'로 등록하고 조회하지 않음 "
            "(사업자등록번호 열을 "
            "넣거나, 파일 이름에 '법인'을 넣거나, 결과 파일 '법인확인' 시트에서 확인)\n"
            "신규 2곳 등록, 기존 0곳 갱신\n");
}

}  // namespace
}  // namespace telvane::pipeline
