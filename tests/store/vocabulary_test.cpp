// The ledger's status words and the JUDGE_MODE setting, read and written in one place each.
#include <gtest/gtest.h>

#include "kit/temp_dir.h"
#include "store/companies.h"
#include "store/company_status.h"
#include "store/db.h"
#include "store/judging_place.h"

namespace telvane::store {
namespace {

struct StatusWords {
  CompanyStatus status;
  const char* label;
  const char* name;
};

// Every status with the word the ledger stores and its English name.
const StatusWords kStatuses[] = {
    {CompanyStatus::UNFOUND, "미확보", "UNFOUND"}, {CompanyStatus::PARTIAL, "일부확보", "PARTIAL"},
    {CompanyStatus::FOUND, "확보완료", "FOUND"},   {CompanyStatus::REVIEW, "사람확인필요", "REVIEW"},
    {CompanyStatus::EXCLUDED, "제외", "EXCLUDED"}, {CompanyStatus::CORP_CHECK, "법인확인필요", "CORP_CHECK"},
};

TEST(CompanyStatusWords, EveryStatusBothWays) {
  for (const auto& w : kStatuses) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(status_label(w.status), w.label);
    EXPECT_EQ(status_name(w.status), w.name);
    EXPECT_EQ(status_of_label(w.label), w.status);
    EXPECT_EQ(status_of_word(w.label), w.status);
    EXPECT_EQ(status_of_word(w.name), w.status);
    // The ledger holds only its own words.
    EXPECT_EQ(status_of_label(w.name), std::nullopt);
  }
}

TEST(CompanyStatusWords, OtherWordsNameNoStatus) {
  for (const char* word : {"", "found", "확보", " 확보완료", "확보완료 ", "변화없음", "미확인", "null"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(status_of_label(word), std::nullopt);
    EXPECT_EQ(status_of_word(word), std::nullopt);
  }
}

// A row read from a real ledger file carries its typed status; a word no status has (written by
// hand) reads as UNFOUND and stays in the file until the status is set.
TEST(CompanyStatusWords, LedgerRowsReadTheirStatus) {
  kit::TempDir dir;
  SQLite::Database con = connect(dir / "companies.db");
  for (const auto& w : kStatuses)
    con.exec(
        std::string("INSERT INTO companies (name, name_norm, first_seen, next_check, status) VALUES ('") +
        w.name + "', '" + w.name + "', '2026-01-01', '2026-01-01', '" + w.label + "')");
  con.exec(
      "INSERT INTO companies (name, name_norm, first_seen, next_check, status) VALUES ('손', '손', "
      "'2026-01-01', '2026-01-01', '보류중')");
  for (std::int64_t id = 1; id <= 6; ++id) EXPECT_EQ(read_company(con, id)->status, kStatuses[id - 1].status);
  EXPECT_EQ(read_company(con, 7)->status, CompanyStatus::UNFOUND);
  EXPECT_EQ(con.execAndGet("SELECT status FROM companies WHERE id = 7").getString(), "보류중");
  set_status(con, 7, CompanyStatus::REVIEW);
  EXPECT_EQ(con.execAndGet("SELECT status FROM companies WHERE id = 7").getString(), "사람확인필요");
}

TEST(JudgingPlaceSetting, WordsAndTheEmptyValue) {
  struct Case {
    const char* written;
    bool ai_key;
    JudgingPlace place;
  };
  const Case cases[] = {
      {"server", false, JudgingPlace::server}, {" Server ", true, JudgingPlace::server},
      {"SERVER", true, JudgingPlace::server},  {"local", false, JudgingPlace::local},
      {"LOCAL", false, JudgingPlace::local},   {"pc", false, JudgingPlace::local},
      {"servers", false, JudgingPlace::local}, {"", false, JudgingPlace::server},
      {"  ", false, JudgingPlace::server},     {"", true, JudgingPlace::local},
  };
  for (const auto& c : cases)
    EXPECT_EQ(judging_place_of_setting(c.written, c.ai_key), c.place)
        << "'" << c.written << "' key " << c.ai_key;
  // Each place's word reads back as that place, whether a key is given or not.
  EXPECT_EQ(judging_place_word(JudgingPlace::server), "server");
  EXPECT_EQ(judging_place_word(JudgingPlace::local), "local");
  for (JudgingPlace place : {JudgingPlace::local, JudgingPlace::server}) {
    for (bool key : {false, true}) EXPECT_EQ(judging_place_of_setting(judging_place_word(place), key), place);
  }
}

}  // namespace
}  // namespace telvane::store
