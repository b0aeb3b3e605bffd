// Public data in the ledger: register rows applied to companies (which statuses, values,
// findings and queue entries each kind of match gives) and loading the public-data folder.
#include <fstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/stage_options.h"
#include "kit/ledger_home.h"
#include "kit/status_words.h"
#include "pipeline/public_ledger.h"
#include "store/paths.h"
#include "util/errors.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;
using Fields = kit::Fields;
// Tests see this date again in updated_at and as the 2026-11-02_ prefix of files that were loaded.
constexpr const char* kRunDate = kit::kLedgerDate;

// The order of these twelve columns must match the order in which csv_of writes its values.
const char* const kHeader =
    "번호,상호,대표자명,사업자등록번호,전화번호,전자우편,인터넷도메인,호스트서버소재지,업소상태,신고일자,"
    "사업장소재지,사업장소재지(도로명)\n";

// Values are joined with bare commas and no quoting, so none of them may hold a comma, a quote or
// a line break. A line that leaves out the status counts as an open business.
struct RegisterLine {
  std::string name, ceo, bizno, phone, domain, status = "정상영업";
};

// Mail, report date and both addresses are the same in each row, and the host column is empty. A
// test that needs an address match gives its company this same address.
std::string csv_of(const std::vector<RegisterLine>& lines) {
  std::string text = kHeader;
  int n = 1;
  for (const auto& l : lines)
    text += std::to_string(n++) + "," + l.name + "," + l.ceo + "," + l.bizno + "," + l.phone + ",x@y.kr," +
            l.domain + ",," + l.status + ",20200101,서울특별시 중구 세종대로 1,서울특별시 중구 세종대로 1\n";
  return text;
}

// Gives the tests a register on disk and a ledger to match it with. A test writes register lines,
// loads them with load or import_public, adds companies, and then reads status, contact values and
// findings back. load only fills the register table; matching is a separate step through apply or
// one of the pipeline calls.
class PublicLedgerTest : public kit::LedgerHome {
 protected:
  fs::path write_register(const std::string& file_name, const std::vector<RegisterLine>& lines) {
    const fs::path path = cfg.public_dir / store::u8path(file_name);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and an import can read it right away. Binary mode keeps the line ends as written.
    std::ofstream(path, std::ios::binary) << csv_of(lines);
    return path;
  }
  void load(const std::vector<RegisterLine>& lines) {
    // The file stays in the public folder after import_file, unlike after import_public, which
    // moves what it loads.
    pipeline::import_file(con(), write_register("등록.csv", lines));
  }
  std::optional<std::string> apply(std::int64_t id) {
    // The company is read anew on each call, so the match sees its current status and values.
    return pipeline::apply_public(con(), app::schedule(cfg), company(id), kRunDate);
  }
};

// ceo and bizno agree: a "상" match; ceo alone: "중".
struct ApplyCase {
  const char* label;
  RegisterLine line;
  std::string company_bizno;  // the company's own number (empty: none)
  std::string start_status;
  // Empty when the match must leave the company as it was; the test then also expects no finding.
  std::optional<std::string> reached;
  std::string phone, homepage, detail_reason;
  int needs_detail;
};

TEST_F(PublicLedgerTest, EachKindOfMatchStoresWhatItMayAndQueuesWhatNeedsReading) {
  // Among the strong matches, a landline completes the company and takes it off the queue. A
  // domain without a landline gives a partial result and keeps it queued under a new reason. A
  // mobile or 050 number alone changes nothing. The last two cases show start statuses that the
  // match leaves alone, even with a landline and a domain in the register.
  const std::vector<ApplyCase> cases = {
      {"landline, strong",
       {"가나상사", "홍길동", "123-45-67890", "02-3142-7788", "gana.kr"},
       "1234567890",
       "미확보",
       "확보완료",
       "02-3142-7788",
       "http://gana.kr",
       "",
       0},
      {"mobile and domain, strong",
       {"나다상사", "김철수", "111-22-33333", "010-4821-3956", "nada.co.kr"},
       "1112233333",
       "미확보",
       "일부확보",
       "",
       "http://nada.co.kr",
       "공공데이터 도메인 확인",
       1},
      {"mobile only, strong",
       {"다라상사", "이영희", "222-33-44444", "010-5932-8174", ""},
       "2223344444",
       "미확보",
       std::nullopt,
       "",
       "",
       "신규",
       1},
      {"050 and domain, strong",
       {"라마상사", "박민수", "333-44-55555", "0505-381-2947", "rama.kr"},
       "3334455555",
       "미확보",
       "일부확보",
       "",
       "http://rama.kr",
       "공공데이터 도메인 확인",
       1},
      {"050 only, strong",
       {"마바상사", "최지우", "444-55-66666", "0505-472-9183", ""},
       "4445566666",
       "미확보",
       std::nullopt,
       "",
       "",
       "신규",
       1},
      {"corporation check untouched",
       {"바사상사", "정우성", "555-66-77777", "031-649-2817", "basa.kr"},
       "5556677777",
       "법인확인필요",
       std::nullopt,
       "",
       "",
       "신규",
       1},
      {"weak match on a partial company",
       {"사아상사", "한지민", "", "02-713-8842", "saa.kr"},
       "",
       "일부확보",
       std::nullopt,
       "",
       "",
       "신규",
       1},
  };
  // The cases share one ledger, so each uses its own company name and business number; a repeated
  // one could match a register row or company from an earlier case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    load({c.line});
    Fields f{{"ceo", c.line.ceo}, {"status", c.start_status}};
    // The company's number has no hyphens while the register's has them: 1234567890 and
    // 123-45-67890 must count as equal.
    if (!c.company_bizno.empty()) f["bizno"] = c.company_bizno;
    const auto id = add_company(c.line.name, f);
    EXPECT_EQ(apply(id), c.reached);
    const auto after = company(id);
    EXPECT_EQ(after.phone, c.phone);
    // A mobile number in the register is not stored, not even in the mobile field.
    EXPECT_EQ(after.mobile, "");
    EXPECT_EQ(after.homepage, c.homepage);
    EXPECT_EQ(after.detail_reason, c.detail_reason);
    EXPECT_EQ(after.needs_detail, c.needs_detail);
    if (c.reached) {
      EXPECT_EQ(after.status, *c.reached);
      // This has to be an ASSERT, because the next line takes element 0 and would read past the
      // end of an empty list.
      ASSERT_EQ(findings(id).size(), 1u);
      const auto finding = findings(id)[0];
      EXPECT_EQ(finding.at("source"), "공공데이터");
      EXPECT_EQ(finding.at("verdict"), *c.reached);
      EXPECT_EQ(finding.at("confidence"), "상");
      EXPECT_EQ(finding.at("evidence_url"), "공정위 통신판매사업자 정보");
      EXPECT_EQ(finding.at("phone"), c.phone);
      EXPECT_EQ(after.phone_src, c.phone.empty() ? "" : "공공데이터");
    } else {
      EXPECT_EQ(after.status, c.start_status);
      EXPECT_TRUE(findings(id).empty());
    }
  }
}

TEST_F(PublicLedgerTest, WeakMatchSendsAnUnfoundCompanyToReviewWithTheCandidatesOnly) {
  // The line has no business number, so only name and representative agree and the match stays
  // weak, though it offers both a landline and a domain.
  load({{"가나상사", "홍길동", "", "02-3142-7788", "gana.kr"}});
  const auto id = add_company("가나상사", {{"ceo", "홍길동"}});
  EXPECT_EQ(apply(id), std::optional<std::string>("사람확인필요"));
  const auto after = company(id);
  EXPECT_EQ(after.status, "사람확인필요");
  EXPECT_EQ(after.updated_at, kRunDate);
  // The values wait in the finding's candidates for a person to decide; the company's own fields
  // stay empty.
  EXPECT_EQ(after.phone, "");
  EXPECT_EQ(after.homepage, "");
  const auto f = findings(id);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].at("verdict"), "사람확인필요");
  EXPECT_EQ(f[0].at("confidence"), "중");
  EXPECT_EQ(
      f[0].at("candidates"),
      R"({"phone":"02-3142-7788","email":"","homepage":"http://gana.kr","address":"서울특별시 중구 세종대로 1"})");
}

TEST_F(PublicLedgerTest, StrongMatchFillsAMissingBusinessNumberAndARepeatChangesNothing) {
  load({{"가나상사", "홍길동", "123-45-67890", "02-3142-7788", ""}});
  // Representative and address agree; the company has no number of its own.
  const auto id = add_company("가나상사", {{"ceo", "홍길동"}, {"address", "서울특별시 중구 세종대로 1"}});
  ASSERT_EQ(apply(id), std::optional<std::string>("확보완료"));
  // The number is taken over as the register writes it, hyphens included.
  EXPECT_EQ(company(id).bizno, "123-45-67890");
  const auto before = company(id);
  // The second run uses a later date, so a needless write would show up in updated_at as well as
  // in a second finding.
  EXPECT_EQ(pipeline::apply_public(con(), app::schedule(cfg), before, "2026-11-20"), std::nullopt);
  EXPECT_EQ(findings(id).size(), 1u);
  EXPECT_EQ(company(id).updated_at, kRunDate);
}

TEST_F(PublicLedgerTest, LoadingTheFolderMovesEachFileAndAppliesTheRegisterToOpenCompanies) {
  write_register("b_부산.csv", {{"가나상사", "홍길동", "123-45-67890", "02-3142-7788", ""}});
  // The upper-case extension must be accepted too, while the text file below has to be left where
  // it is.
  write_register("a_서울.CSV", {{"나다상사", "김철수", "", "02-334-9172", "nada.kr"},
                                {"다라상사", "이영희", "222-33-44444", "010-5932-8174", "dara.kr"}});
  std::ofstream(cfg.public_dir / store::u8path("메모.txt")) << "not a register";
  const auto strong = add_company("가나상사", {{"ceo", "홍길동"}, {"bizno", "1234567890"}});
  const auto weak = add_company("나다상사", {{"ceo", "김철수"}});
  const auto partial = add_company("다라상사", {{"ceo", "이영희"}, {"bizno", "2223344444"}});
  const auto done = add_company("라마상사", {{"status", "확보완료"}, {"phone", "02-2948-1733"}});

  const auto r = pipeline::import_public(con(), app::public_options(cfg), kRunDate);
  // One row comes from the first file and two from the second. They give one result of each kind:
  // a landline with a matching number is found, a name and representative alone go to review, and
  // a mobile with a domain is partial.
  EXPECT_EQ(r.rows, 3);
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(r.partial, 1);
  EXPECT_EQ(r.review, 1);
  EXPECT_EQ(company(strong).status, "확보완료");
  EXPECT_EQ(company(weak).status, "사람확인필요");
  EXPECT_EQ(company(partial).status, "일부확보");
  EXPECT_TRUE(findings(done).empty());
  const fs::path moved = cfg.public_dir / store::u8path("처리완료");
  EXPECT_TRUE(fs::exists(moved / store::u8path("2026-11-02_a_서울.CSV")));
  EXPECT_TRUE(fs::exists(moved / store::u8path("2026-11-02_b_부산.csv")));
  EXPECT_FALSE(fs::exists(cfg.public_dir / store::u8path("a_서울.CSV")));
  EXPECT_TRUE(fs::exists(cfg.public_dir / store::u8path("메모.txt")));
}

TEST_F(PublicLedgerTest, AnEmptyFolderLoadsNothingAndAppliesNothing) {
  load({{"가나상사", "홍길동", "123-45-67890", "02-3142-7788", ""}});
  // The register row is already in the ledger and would match the company below strongly. Removing
  // the file leaves nothing to load, so the zero counts show that import_public does not match on
  // old rows alone.
  fs::remove(cfg.public_dir / store::u8path("등록.csv"));
  const auto id = add_company("가나상사", {{"ceo", "홍길동"}, {"bizno", "1234567890"}});
  const auto r = pipeline::import_public(con(), app::public_options(cfg), kRunDate);
  EXPECT_EQ(r.rows, 0);
  EXPECT_EQ(r.found + r.partial + r.review, 0);
  EXPECT_EQ(company(id).status, "미확보");
}

TEST_F(PublicLedgerTest, AnUnreadableFileStopsWithItsNameAndStaysWhileEarlierFilesAreKept) {
  write_register("a.csv", {{"가나상사", "홍길동", "123-45-67890", "02-3142-7788", ""}});
  // This header has neither of the two required columns. The name sorts after a.csv, so the good
  // file is finished before the stop.
  std::ofstream(cfg.public_dir / "b.csv", std::ios::binary) << "이름,값\n가,나\n";
  const auto id = add_company("가나상사", {{"ceo", "홍길동"}, {"bizno", "1234567890"}});
  try {
    pipeline::import_public(con(), app::public_options(cfg), kRunDate);
    // Reached only when nothing was thrown; without it the test would pass silently in that case.
    ADD_FAILURE() << "no stop";
  } catch (const util::OrderlyStop& e) {
    EXPECT_NE(std::string(e.what()).find("b.csv: '상호'와 '대표자명' 열을 찾지 못했습니다"),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(fs::exists(cfg.public_dir / "b.csv"));
  EXPECT_TRUE(fs::exists(cfg.public_dir / store::u8path("처리완료") / "2026-11-02_a.csv"));
  // The row from a.csv stays stored although the import as a whole was stopped.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM public_biz"), "1");
  // Nothing was applied: the stop came before the companies were matched.
  EXPECT_EQ(company(id).status, "미확보");
}

TEST_F(PublicLedgerTest, NewQueuedCompaniesAreMatchedWithoutAFileBeingLoaded) {
  load({{"가나상사", "홍길동", "123-45-67890", "02-3142-7788", ""},
        {"나다상사", "김철수", "111-22-33333", "02-561-7734", ""}});
  const auto queued = add_company("가나상사", {{"ceo", "홍길동"}, {"bizno", "1234567890"}});
  // This company would match as strongly as the first one. Only its queue reason differs, and that
  // alone must keep it out, since a requeued company is not a new one.
  const auto requeued =
      add_company("나다상사", {{"ceo", "김철수"}, {"bizno", "1112233333"}, {"detail_reason", "재조회"}});
  const auto r = pipeline::apply_public_to_new(con(), app::schedule(cfg), kRunDate);
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(company(queued).status, "확보완료");
  EXPECT_EQ(company(queued).needs_detail, 0);
  EXPECT_EQ(company(requeued).status, "미확보");
}

}  // namespace
}  // namespace telvane
