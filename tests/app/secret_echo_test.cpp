// Services that echo the request's headers in an error body: the keys never reach the screen,
// the day log or a crash record of the real console program.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/crash_record.h"
#include "kit/fake_naver.h"
#include "kit/isolated_program.h"
#include "kit/ledger_rows.h"
#include "kit/run_program.h"
#include "kit/temp_dir.h"
#include "store/db.h"
#include "util/output_mask.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kId = "naverid-7Hq2";
// Contains a slash, a plus and an equals sign, which become %2F, %2B and %3D when encoded. A mask
// that knew the raw form alone would let the encoded one through.
constexpr const char* kSecret = "s3cr/et+Key=9";  // its URL-encoded form differs
constexpr const char* kEncodedSecret = "s3cr%2Fet%2BKey%3D9";

// Joins the contents of the files in one folder, without descending into subfolders. A missing
// folder gives an empty text.
std::string read_all(const fs::path& dir) {
  std::string all;
  if (!fs::exists(dir)) return all;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    all += s.str();
  }
  return all;
}

TEST(SecretEcho, RejectedKeyBodyEchoingTheHeadersIsPrintedAndLoggedMasked) {
  kit::TempDir root;
  const fs::path home = root.path() / "home";
  fs::create_directories(home / "data");
  kit::FakeNaver naver;
  // A proxy in front of the service answers with what it received, raw and encoded: first a
  // 400 (logged), then a 401 (the stop, printed).
  auto answered = std::make_shared<std::atomic<int>>(0);
  // The counter is shared with the handler, which is called for each request: the first gets 400
  // and the later ones 401. One run therefore exercises both the log and the screen.
  naver.route("GET", "*", [answered](const kit::RecordedRequest& r) {
    const std::string id = r.header("X-NCP-APIGW-API-KEY-ID");
    const std::string key = r.header("X-NCP-APIGW-API-KEY");
    const int status = (*answered)++ == 0 ? 400 : 401;
    // The id and key are taken from the request itself, so the masked texts expected below also
    // show that the program sent both headers.
    return kit::Reply::text("denied id=" + id + " key=" + key + " again=" + kEncodedSecret, status);
  });
  // The model's address points at the same loopback server, so neither service is called outside
  // this machine.
  std::ofstream(home / ".env") << "NAVER_CLIENT_ID=" << kId << "\nNAVER_CLIENT_SECRET=" << kSecret
                               << "\nNAVER_BASE_URL=" << naver.base_url()
                               << "\nJUDGE_MODE=local\nANTHROPIC_BASE_URL=" << naver.base_url() << "\n"
                               << "ANTHROPIC_API_KEY=sk-test-abcdef\n";
  {
    // Gives the run a company to search for. The inner block closes the ledger before telcon opens
    // it.
    auto db = store::connect(home / "data" / "companies.db");
    kit::add_company(db, "가나상사", {{"ceo", "홍길동"}, {"address", "서울특별시 마포구 양화로 12"}});
  }
  kit::Program telcon = kit::isolated_program(TELCON_PATH, home);
  telcon.cwd = home;
  telcon.timeout_seconds = 120;
  const auto r = kit::run_program(telcon, {"run"}, root.path());

  // Without a request there would be no echo, and the checks that the keys are absent would prove
  // nothing.
  ASSERT_GT(naver.count(), 0u);
  const std::string printed = r.out + r.err;
  // The rest of the body is kept and only the three values are replaced, so the message remains
  // useful.
  EXPECT_NE(printed.find("[네이버 인증 오류 401 denied id=*** key=*** again=***]"), std::string::npos)
      << printed;
  const std::string logs = read_all(home / "logs");
  EXPECT_NE(logs.find("네이버 응답 400: denied id=*** key=*** again=***"), std::string::npos) << logs;
  // Looks for each form in both places, because the two expected lines do not rule out a key
  // printed elsewhere.
  for (const std::string& secret : {std::string(kId), std::string(kSecret), std::string(kEncodedSecret)}) {
    EXPECT_EQ(printed.find(secret), std::string::npos) << secret << "\n" << printed;
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret << "\n" << logs;
  }
}

TEST(SecretEcho, CrashRecordsAreMaskedLikeEveryOtherOutput) {
  kit::TempDir dir;
  // Replaces each occurrence in turn. The loop ends because the replacement does not contain the
  // key.
  util::set_output_mask([](std::string text) {
    for (auto at = text.find(kSecret); at != std::string::npos; at = text.find(kSecret))
      text.replace(at, std::string(kSecret).size(), "***");
    return text;
  });
  const fs::path file = app::write_crash(dir.path(), std::string("std::runtime_error: body key=") + kSecret);
  // The mask belongs to the whole process, so it is taken off again before other tests run.
  util::set_output_mask({});
  const std::string text = read_all(dir.path());
  EXPECT_EQ(file.parent_path(), dir.path());
  // The line has to be there in masked form; an empty record would pass the check for the key's
  // absence as well.
  EXPECT_NE(text.find("std::runtime_error: body key=***\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
}

}  // namespace
}  // namespace telvane
