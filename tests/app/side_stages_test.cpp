// The run's side stages on their own: what each logs and leaves in the ledger.
#include <fstream>

#include <gtest/gtest.h>

#include "app/side_stages.h"
#include "kit/fake_nts.h"
#include "kit/ledger_home.h"
#include "kit/log_capture.h"
#include "store/paths.h"

namespace telvane {
namespace {

constexpr const char* kRunDate = kit::kLedgerDate;
const char* const kRegister =
    "번호,상호,대표자명,사업자등록번호,전화번호,전자우편,인터넷도메인,호스트서버소재지,업소상태,신고일자,"
    "사업장소재지,사업장소재지(도로명)\n"
    "1,가나상사,홍길동,123-45-67890,02-3142-7788,,,,정상영업,20200101,,\n"
    "2,나다상사,김철수,,02-334-9172,,,,정상영업,20200101,,\n"
    "3,다라상사,이영희,222-33-44444,031-649-2817,,,,정상영업,20200101,,\n";

class SideStagesTest : public kit::LedgerHome {
 protected:
  app::StageContext context() { return app::StageContext{cfg, con(), kRunDate}; }
  kit::LogCapture log;
};

TEST_F(SideStagesTest, PublicDataStageLogsTheLoadAndMatchesNewQueuedCompaniesEveryDay) {
  const auto first = add_company("가나상사", {{"ceo", "홍길동"}, {"bizno", "1234567890"}});
  const auto weak = add_company("나다상사", {{"ceo", "김철수"}});
  std::ofstream(cfg.public_dir / "register.csv", std::ios::binary) << kRegister;
  auto ctx = context();
  app::public_stage(ctx);
  EXPECT_EQ(log.count("[INFO] 2) 공공데이터 적재 3건 → 확보 1, 일부 0, 사람확인 1"), 1) << log.text();
  EXPECT_EQ(company(first).status, "확보완료");
  EXPECT_EQ(company(weak).status, "사람확인필요");

  // The next day no file waits; a company registered since is still matched.
  const auto later = add_company("다라상사", {{"ceo", "이영희"}, {"bizno", "222-33-44444"}});
  app::public_stage(ctx);
  EXPECT_EQ(log.count("2) 공공데이터 적재"), 1);
  EXPECT_EQ(company(later).status, "확보완료");
  EXPECT_EQ(company(later).needs_detail, 0);
}

TEST_F(SideStagesTest, ClosureStageLogsItsCountsAndAFailureAndNothingWithoutAKey) {
  kit::FakeNts nts;
  nts.set_status("1234567890", {"폐업자", "20260101", ""});
  add_company("가나상사", {{"bizno", "1234567890"}});
  auto ctx = context();
  app::closure_stage(ctx);
  EXPECT_EQ(log.count("국세청"), 0);
  EXPECT_EQ(nts.count(), 0u);

  cfg.nts_service_key = "k";
  cfg.nts_base_url = nts.base_url();
  nts.sequence("POST", kit::kNtsStatusPath, {kit::Reply::text("busy", 500)});
  app::closure_stage(ctx);
  EXPECT_EQ(log.count("[INFO] 6) 국세청 상태조회 0곳 → 폐업 0곳 (오류: 국세청 상태조회 오류 HTTP 500: busy)"),
            1)
      << log.text();
  nts.clear_routes();
  nts.route("POST", kit::kNtsStatusPath, [&](const kit::RecordedRequest&) {
    return kit::Reply::json(
        R"({"data":[{"b_no":"1234567890","b_stt":"폐업자","end_dt":"20260101","tax_type":""}]})");
  });
  app::closure_stage(ctx);
  EXPECT_EQ(log.count("[INFO] 6) 국세청 상태조회 1곳 → 폐업 1곳"), 1) << log.text();
}

}  // namespace
}  // namespace telvane
