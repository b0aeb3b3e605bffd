// `update` and `update --install`: what they print for each answer of the update feed.
#include <sstream>

#include <gtest/gtest.h>

#include "app/cmd_update.h"
#include "kit/fake_judge_server.h"
#include "kit/isolated_program.h"
#include "kit/release_signer.h"
#include "kit/run_program.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"

namespace telvane::testing {
namespace {

using nlohmann::json;

// The signer makes the feed's answer, the fake server hands it out, and the command writes to a
// string stream in place of the console. The command is given the signer's own public key, so
// these manifests pass the signature check.
class UpdateCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.config.judge_server_url = server.base_url();
    ctx.out = &out;
  }
  // Size and hash come from the installer bytes, so a complete download matches. min_version is
  // the one part that varies; it decides whether the update is announced as required.
  json manifest(const std::string& min_version) {
    return maker.signed_manifest(json{{"version", "0.12.0"},
                                      {"file", "Telvane-0.12.0-setup.exe"},
                                      {"size", installer.size()},
                                      {"sha256", kit::sha256_hex(installer)},
                                      {"notes", "통화 도우미 추가\n자잘한 고침"},
                                      {"min_version", min_version}});
  }
  // Each call replaces err, but out keeps growing, so a test that runs the command twice has to
  // empty it in between.
  int run(bool install) {
    ctx.args.update.install = install;
    ::testing::internal::CaptureStderr();
    const int code = app::update_with_keys(ctx, {maker.public_key()});
    err = ::testing::internal::GetCapturedStderr();
    return code;
  }

  kit::ReleaseSigner maker;
  kit::FakeJudgeServer server;
  std::string installer = std::string(70'000, 'i');
  app::CommandContext ctx;
  std::ostringstream out;
  std::string err;
};

TEST_F(UpdateCommandTest, NothingAvailablePrintsTheReason) {
  // The offered version equals the running 0.11.1, and equal is not newer.
  server.set_update_latest(maker.signed_manifest(json{{"version", "0.11.1"}, {"file", "a.exe"}}));
  EXPECT_EQ(run(false), 0);
  EXPECT_EQ(out.str(), "지금 버전 0.11.1: 최신 버전입니다\n");
}

TEST_F(UpdateCommandTest, ANewVersionIsAnnouncedWithItsNotes) {
  // The running 0.11.1 is below this minimum, which makes the update required.
  server.set_update_latest(manifest("0.11.2"));
  EXPECT_EQ(run(false), 0);
  EXPECT_EQ(out.str(), "새 버전 0.12.0 (꼭 필요한 업데이트)\n통화 도우미 추가\n자잘한 고침\n");
  EXPECT_EQ(server.count("/download/Telvane-0.12.0-setup.exe"), 0u);

  out.str("");
  // Version parts compare as numbers: 9 is less than 11, so 0.9 is already met. Compared as text,
  // "0.9" would rank above "0.11.1" and the update would be called required.
  server.set_update_latest(manifest("0.9"));
  EXPECT_EQ(run(false), 0);
  EXPECT_EQ(out.str(), "새 버전 0.12.0\n통화 도우미 추가\n자잘한 고침\n");
}

#ifndef _WIN32  // on Windows the installer is started
TEST_F(UpdateCommandTest, InstallDownloadsThenStopsOffWindowsLeavingNothing) {
  kit::TempDir own_temp;  // the download's temporary folder goes here
  kit::ScopedEnv env;
  // The standard library takes its temporary folder from TMPDIR here, so the emptiness check below
  // sees just what this command left.
  env.set("TMPDIR", own_temp.path().string());
  server.set_update_latest(manifest("0"));
  server.serve_download("Telvane-0.12.0-setup.exe", installer);
  // The download itself succeeds, as its count of 1 shows; the exit code reports that nothing was
  // installed.
  EXPECT_EQ(run(true), 1);
  EXPECT_EQ(out.str(), "새 버전 0.12.0\n통화 도우미 추가\n자잘한 고침\n");
  EXPECT_EQ(err, "Windows에서만 설치할 수 있습니다\n");
  EXPECT_EQ(server.count("/download/Telvane-0.12.0-setup.exe"), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(own_temp.path()));
}
#endif

TEST_F(UpdateCommandTest, ABrokenDownloadIsReported) {
  server.set_update_latest(manifest("0"));
  // 1000 of 70,000 bytes arrive, so size and hash both differ. The command stops at this
  // comparison, before any installer could start, which lets the test run on Windows too.
  server.serve_download("Telvane-0.12.0-setup.exe", installer.substr(0, 1000));
  EXPECT_EQ(run(true), 1);
  EXPECT_EQ(err, "받은 설치 파일이 배포 정보와 다릅니다 (크기·SHA-256 불일치) - 설치하지 않았습니다\n");
}

// The console program as built here carries no release key, so it never offers an update.
TEST(UpdateCommandProgram, ADevelopmentBuildNeverOffersAnUpdate) {
  kit::ReleaseSigner maker;
  kit::FakeJudgeServer server;
  // 9.0.0 is far newer and properly signed, so the refusal can come only from the program having
  // no key to check it with.
  server.set_update_latest(maker.signed_manifest(json{{"version", "9.0.0"}, {"file", "a.exe"}}));
  kit::TempDir tmp;
  std::filesystem::create_directories(tmp / "home");
  kit::Program telcon = kit::isolated_program(TELCON_PATH, tmp / "home");
  telcon.env["JUDGE_SERVER_URL"] = server.base_url();
  telcon.timeout_seconds = 60;
  const auto r = kit::run_program(telcon, {"update"}, tmp.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "지금 버전 0.11.1: 이 프로그램에는 배포 서명 공개키가 없어 자동 업데이트를 하지 않습니다 "
            "(설치형에서만)\n");
  // The feed is still asked once; the lack of a key changes the answer, not the request.
  EXPECT_EQ(server.count("/v1/update"), 1u);
}

}  // namespace
}  // namespace telvane::testing
