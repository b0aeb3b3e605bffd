// The problem report: what goes into the zip, and that no credential ever does.
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include "kit/ledger_rows.h"
#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "ops/report.h"
#include "platform/credential_store.h"
#include "store/config.h"
#include "store/db.h"

namespace telvane::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

TEST(MaskPersonal, HidesTheMiddleOfMobileAnd050Numbers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"010-1234-5678", "010-****-5678"},
      {"0505-123-4567", "0505-***-4567"},
      {"050-1234-5678", "050-****-5678"},
      {"01012345678", "010****5678"},
      {"011.234.5678", "011.***.5678"},
      {"016 1234 5678", "016 **** 5678"},
      {"대표 019-123-4567 (휴대폰)", "대표 019-***-4567 (휴대폰)"},
      {"A 010-1111-2222, B 017-333-4444", "A 010-****-2222, B 017-***-4444"},
      {"02-1234-5678", "02-1234-5678"},  // an office number stays
      {"031-123-4567", "031-123-4567"},
      {"1010-1234-5678", "1010-1234-5678"},  // not at a word boundary
      {"010-1234-56789", "010-1234-56789"},  // last group too long
      {"012-1234-5678", "012-1234-5678"},    // not a mobile prefix
      {"id=a010-1234-5678", "id=a010-1234-5678"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ops::mask_personal(in), out) << in;
}

TEST(MaskedEnv, ReplacesEveryCredentialByAPresenceMarker) {
  kit::TempDir tmp;
  const auto env = tmp / ".env";
  std::ofstream(env, std::ios::binary) << "\xEF\xBB\xBF# 설정 파일\r\n"
                                          "NAVER_CLIENT_ID=abcd1234\r\n"
                                          "NAVER_CLIENT_SECRET=@keyring\r\n"
                                          "SERPER_API_KEY=  \r\n"
                                          "MAIL_TO=\n"
                                          "SMTP_USER=office@example.com # 보내는 사람\n"
                                          "smtp_pass=hunter22\n"
                                          "TELEGRAM_CHAT_ID=998877\n"
                                          "JUDGE_CLIENT_TOKEN=tok-123 #comment-free\n"
                                          "DAILY_LIGHT_LIMIT=300   # 하루 최대\n"
                                          "MY_COMPANY=텔베인 # 회사\n"
                                          "\n"
                                          "   # 들여 쓴 주석\n"
                                          "JUDGE_MODE =  server\n"
                                          "그냥 글자\n"
                                          "URL=http://a/#frag\n";
  EXPECT_EQ(ops::masked_env(env),
            "NAVER_CLIENT_ID=(있음)\n"
            "NAVER_CLIENT_SECRET=(자격 증명 관리자에 있음)\n"
            "SERPER_API_KEY=(없음)\n"
            "MAIL_TO=(없음)\n"
            "SMTP_USER=(있음)\n"
            "smtp_pass=(있음)\n"
            "TELEGRAM_CHAT_ID=(있음)\n"
            "JUDGE_CLIENT_TOKEN=(있음)\n"
            "DAILY_LIGHT_LIMIT=300\n"
            "MY_COMPANY=텔베인\n"
            "JUDGE_MODE=server\n"
            "URL=http://a/#frag");
  EXPECT_EQ(ops::masked_env(tmp / "none.env"), "(설정 파일 없음)");
}

TEST(MaskedEnv, CredentialKeysByNameAndEnding) {
  for (const char* key :
       {"NAVER_CLIENT_ID", "SMTP_USER", "MAIL_TO", "TELEGRAM_CHAT_ID", "ANTHROPIC_API_KEY",
        "naver_client_secret", "TELEGRAM_BOT_TOKEN", "SMTP_PASSWORD", "X_PASS", "NTS_SERVICE_KEY"})
    EXPECT_TRUE(ops::is_credential_key(key)) << key;
  for (const char* key :
       {"JUDGE_SERVER_URL", "SMTP_HOST", "KEYS_FILE", "PASSAGE", "DAILY_LIGHT_LIMIT", "MY_NAME"})
    EXPECT_FALSE(ops::is_credential_key(key)) << key;
}

// Every entry of a zip, by name.
std::map<std::string, std::string> unzip(const std::filesystem::path& path) {
  std::map<std::string, std::string> out;
  int err = 0;
  zip_t* z = zip_open(path.string().c_str(), ZIP_RDONLY, &err);
  if (!z) ADD_FAILURE() << "cannot open " << path;
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    std::string data(static_cast<std::size_t>(st.size), '\0');
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    out[st.name] = data;
  }
  zip_close(z);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void age_file(const std::filesystem::path& path, int days) {
  std::filesystem::last_write_time(
      path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * days));
}

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = tmp / "home";
    std::filesystem::create_directories(home);
    env.set("TELVANE_HOME", home.string());
    for (const char* k :
         {"TELVANE_WORK_DIR", "DATA_DIR", "LOG_DIR", "NAVER_CLIENT_ID", "NAVER_CLIENT_SECRET",
          "SERPER_API_KEY", "NTS_SERVICE_KEY", "ANTHROPIC_API_KEY", "JUDGE_MODE", "JUDGE_SERVER_URL"})
      env.unset(k);
    keyring = std::make_shared<platform::MemoryStore>();
    platform::set_credential_store(keyring);
  }
  void TearDown() override { platform::set_credential_store(nullptr); }

  void write_env(const std::string& text) { std::ofstream(home / ".env", std::ios::binary) << text; }
  void write_log(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(home / "logs");
    std::ofstream(home / "logs" / name, std::ios::binary) << text;
  }

  kit::TempDir tmp;
  kit::ScopedEnv env;
  std::shared_ptr<platform::MemoryStore> keyring;
  std::filesystem::path home;
};

TEST_F(ReportTest, ZipHoldsFactsMaskedSettingsAndRecentLogsButNoSecret) {
  // Secrets as the settings file, the credential store and a careless log line hold them.
  const std::vector<std::string> secrets = {
      "NaverIdZ8q1x",        "NaverSecretQ7w2e",      "SerperKeyP4r9t", "NtsKeyM3n8b",
      "sk-ant-Secret77",     "TgBotTok3n99",          "smtp-PassW0rd!", "judge-Tok-4242",
      "boss@office.example", "sender@office.example", "55443322"};
  keyring->set("Telvane", "ANTHROPIC_API_KEY", secrets[4]);
  write_env("NAVER_CLIENT_ID=" + secrets[0] + "\nNAVER_CLIENT_SECRET=" + secrets[1] +
            " # 네이버\nSERPER_API_KEY=" + secrets[2] + "\nNTS_SERVICE_KEY=" + secrets[3] +
            "\nANTHROPIC_API_KEY=@keyring\nTELEGRAM_BOT_TOKEN=" + secrets[5] +
            "\nSMTP_PASSWORD=" + secrets[6] + "\nJUDGE_CLIENT_TOKEN=" + secrets[7] +
            "\nMAIL_TO=" + secrets[8] + "\nSMTP_USER=" + secrets[9] + "\nTELEGRAM_CHAT_ID=" + secrets[10] +
            "\nJUDGE_MODE=server\nJUDGE_SERVER_URL=http://127.0.0.9:1\nDAILY_LIGHT_LIMIT=300\n");
  const store::Config config = store::load_config();
  store::ensure_dirs(config);

  write_log("2026-12-21.log", "09:00:00 [INFO] 번호 010-1234-5678 확인\n09:00:01 [ERROR] 키 " + secrets[2] +
                                  " 거절, 토큰 " + secrets[7] + " 주소 q=" + "smtp-PassW0rd%21" + "\n");
  write_log("2026-12-20.log", "09:00:00 [INFO] 어제 0505-123-4567\n");
  write_log("2026-12-10.log", "오래된 기록\n");
  age_file(home / "logs" / "2026-12-10.log", 8);
  write_log("메모.txt", "로그 아님\n");
  {
    auto ledger = store::connect(config.db_path);
    for (const char* status : {"미확보", "미확보", "확보완료"})
      kit::insert_row(ledger, "companies",
                      {{"name", std::string("회사") + status},
                       {"name_norm", std::string("n") + std::to_string(std::rand())},
                       {"first_seen", "2026-12-01"},
                       {"next_check", "2026-12-01"},
                       {"status", status},
                       {"phone", "02-555-1234"},
                       {"mobile", "010-9999-8888"}});
    kit::insert_row(ledger, "runs",
                    {{"run_date", "2026-12-20"},
                     {"started_at", "2026-12-20 07:30:00"},
                     {"finished_at", "2026-12-20 08:10:00"},
                     {"detail_checked", "12"},
                     {"found", "5"},
                     {"review", "2"},
                     {"errors", "1"},
                     {"note", "메모"}});
    kit::insert_row(ledger, "runs", {{"run_date", "2026-12-21"}, {"started_at", "2026-12-21 07:30:00"}});
  }

  const auto out = tmp / "desk";
  std::filesystem::create_directories(out);
  const auto path = ops::make_report(config, out);
  const std::string name = path.filename().string();
  EXPECT_EQ(path.parent_path(), out);
  EXPECT_EQ(name.rfind("Telvane_문제보고_", 0), 0u) << name;
  EXPECT_EQ(name.size(), std::string("Telvane_문제보고_").size() + 13 + 4) << name;  // YYYYMMDD_HHMM.zip

  const std::string raw = kit::read_file(path);
  const auto entries = unzip(path);
  std::vector<std::string> names;
  for (const auto& [n, _] : entries) names.push_back(n);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("정보.txt", "설정.txt", "logs/2026-12-21.log",
                                                     "logs/2026-12-20.log"));
  for (const auto& secret : secrets) {
    EXPECT_EQ(raw.find(secret), std::string::npos) << secret;
    for (const auto& [n, data] : entries)
      EXPECT_EQ(data.find(secret), std::string::npos) << secret << " in " << n;
  }
  for (const auto& [n, data] : entries)
    EXPECT_EQ(data.find("010-9999-8888"), std::string::npos) << n;  // no ledger row

  EXPECT_EQ(entries.at("logs/2026-12-21.log"),
            "09:00:00 [INFO] 번호 010-****-5678 확인\n09:00:01 [ERROR] 키 *** 거절, 토큰 *** 주소 q=***\n");
  EXPECT_EQ(entries.at("logs/2026-12-20.log"), "09:00:00 [INFO] 어제 0505-***-4567\n");
  EXPECT_THAT(entries.at("설정.txt"), HasSubstr("ANTHROPIC_API_KEY=(자격 증명 관리자에 있음)\n"));
  EXPECT_THAT(entries.at("설정.txt"), HasSubstr("NAVER_CLIENT_SECRET=(있음)\n"));
  EXPECT_THAT(entries.at("설정.txt"), HasSubstr("DAILY_LIGHT_LIMIT=300"));

  const auto info = lines_of(entries.at("정보.txt"));
  ASSERT_GE(info.size(), 13u);
  EXPECT_EQ(info[0].rfind("작성: ", 0), 0u);
  EXPECT_EQ(info[1], "프로그램 0.11.1 (개발용)");
#ifdef _WIN32
  EXPECT_EQ(info[2].rfind("Windows/OS: Windows ", 0), 0u) << info[2];
#else
  EXPECT_EQ(info[2].rfind("Windows/OS: Linux ", 0), 0u) << info[2];
#endif
  EXPECT_FALSE(info[3].empty());
  EXPECT_EQ(info[4], "판단 방식: server  서버: http://127.0.0.9:1");
  EXPECT_EQ(info[5], "네이버 키: 있음  구글: 있음  국세청: 있음");
  EXPECT_EQ(info[6].rfind("프로그램 폴더: ", 0), 0u);
  EXPECT_EQ(info[7], "내 자료 폴더: " + home.string());
  EXPECT_EQ(std::vector<std::string>(info.begin() + 8, info.end()),
            (std::vector<std::string>{
                "장부:", "  미확보: 2", "  확보완료: 1",
                "최근 실행:", "  2026-12-21 07:30:00 ~ (끝나지 않음) 정밀 0 확보 0 사람확인 0 오류 0 ",
                "  2026-12-20 07:30:00 ~ 2026-12-20 08:10:00 정밀 12 확보 5 사람확인 2 오류 1 메모"}));
}

TEST_F(ReportTest, LedgerStatesAreWrittenIntoTheReport) {
  const store::Config config = store::load_config();
  store::ensure_dirs(config);
  auto info_tail = [&] {
    const auto lines = ops::report_info_lines(config);
    return std::vector<std::string>(lines.begin() + 8, lines.end());
  };
  EXPECT_EQ(info_tail(), (std::vector<std::string>{"장부:", "장부 없음"}));
  EXPECT_FALSE(std::filesystem::exists(config.db_path));  // looking never creates it

  std::ofstream(config.db_path, std::ios::binary) << std::string(4096, 'z');
  const auto broken = info_tail();
  ASSERT_EQ(broken.size(), 2u);
  EXPECT_EQ(broken[1].rfind("장부를 읽지 못함: ", 0), 0u) << broken[1];
  // The report is still made, and the file left as it was.
  const auto path = ops::make_report(config, tmp.path());
  EXPECT_THAT(unzip(path).at("정보.txt"), HasSubstr("장부를 읽지 못함: "));
  EXPECT_EQ(kit::read_file(config.db_path), std::string(4096, 'z'));
}

TEST_F(ReportTest, LongLogsKeepTheirLastCharacters) {
  const store::Config config = store::load_config();
  store::ensure_dirs(config);
  std::string text = "앞부분";
  text += std::string(2'000'000 - 2, 'a');
  text += "끝";  // a three-byte character at the very end
  write_log("big.log", text);
  const auto entries = unzip(ops::make_report(config, tmp.path()));
  const std::string& kept = entries.at("logs/big.log");
  EXPECT_EQ(kept.size(), 3 + (2'000'000u - 2) + 3);  // "앞부분" cut to its last character "분"
  EXPECT_EQ(kept.substr(0, 3), "분");
  EXPECT_EQ(kept.substr(kept.size() - 3), "끝");
}

#ifndef _WIN32  // XDG user-dirs; Windows asks the shell for the Desktop (WindowsKnownFolders.*)
TEST_F(ReportTest, GoesToTheDesktopWhenItExistsElseThePerUserFolder) {
  const auto profile = tmp / "profile";
  env.set("HOME", profile.string());
  env.set("XDG_CONFIG_HOME", (profile / ".config").string());
  std::filesystem::create_directories(profile / ".config");
  EXPECT_EQ(ops::default_report_dir(), home);  // no Desktop yet
  std::filesystem::create_directories(profile / "Desktop");
  EXPECT_EQ(ops::default_report_dir(), profile / "Desktop");
  std::ofstream(profile / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/바탕 화면\"\n";
  EXPECT_EQ(ops::default_report_dir(), home);  // the named desktop is missing
  std::filesystem::create_directories(profile / "바탕 화면");
  EXPECT_EQ(ops::default_report_dir(), profile / "바탕 화면");
}
#endif

TEST_F(ReportTest, AnUnwritableDestinationFailsAndLeavesNothing) {
  const store::Config config = store::load_config();
  store::ensure_dirs(config);
  EXPECT_THROW(ops::make_report(config, tmp / "no" / "such" / "folder"), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists(tmp / "no"));
}

}  // namespace
}  // namespace telvane::testing
