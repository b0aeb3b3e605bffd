/*
 * Turns the text of a .env file, environment variables and the system's secret store into one
 * checked Config. The first tests feed single lines to the parser; most of the others write a .env
 * into a temporary home folder and call load_config. A variable in the environment wins over the
 * file. Values that make no sense either stop the program with a message, fall back to a default
 * or are moved into range, depending on the setting, and the tables below pin down which of these
 * applies. The last test walks the settings table itself, so it also covers entries added later.
 */
#include <gtest/gtest.h>
#include <climits>

#include "store/config.h"
#include "store/paths.h"
#include "store/settings_store.h"
#include "test_env.h"
#include "util/errors.h"

namespace telvane::store {
namespace {

using telvane::testing::HomeFixture;

struct ValueCase {
  const char* line;
  const char* expected;
};

// A hash starts a comment only at the beginning of the value or after a space, so a#b stays whole,
// and inside matching quotes it is plain text. Quotes are removed only as a pair of the same kind;
// a lone one gives the empty string. The line is split at the first equals sign, which is why
// a=b=c survives.
TEST(ParseEnvText, ValueRules) {
  const ValueCase cases[] = {
      {"K=plain", "plain"},
      {"K =  spaced  ", "spaced"},
      {"K=#starts with hash", ""},
      {"K=\"quoted # kept\"", "quoted # kept"},
      {"K='single # kept'", "single # kept"},
      {"K=\"mismatched'", "\"mismatched'"},
      {"K=value #comment", "value"},
      {"K=value  # two spaces", "value"},
      {"K=a#b", "a#b"},
      {"K=a=b=c", "a=b=c"},
      {"K=", ""},
      {"K=\"\"", ""},
      {"K=\"", ""},
  };
  for (const auto& c : cases) {
    auto values = parse_env_text(c.line);
    // The key must be known to exist before the next line, because operator[] would add it with an
    // empty value and let the cases that expect an empty value pass.
    ASSERT_EQ(values.count("K"), 1u) << c.line;
    EXPECT_EQ(values["K"], c.expected) << c.line;
  }
}

TEST(ParseEnvText, LinesCommentsBomAndLastWins) {
  // The BOM has to go before the comment check. Otherwise the first line would no longer start
  // with a hash and would count as a third setting.
  auto v = parse_env_text("\xEF\xBB\xBF# comment=1\r\nA=1\rno equals sign\n  B = 2 \nA=3\n\n#C=4");
  EXPECT_EQ(v.size(), 2u);
  EXPECT_EQ(v["A"], "3");
  EXPECT_EQ(v["B"], "2");
}

// The fixture supplies the home folder, write_env, the settable environment and the fake secret
// store used below.
class ConfigTest : public HomeFixture {};

// Running without a .env is normal and not an error. Relative folders such as data and logs end up
// below the home folder, not below the current directory.
TEST_F(ConfigTest, MissingFileGivesDefaults) {
  Config c = load_config();
  EXPECT_EQ(c.env_path, home / ".env");
  EXPECT_EQ(c.naver_rps, 10);
  EXPECT_EQ(c.claude_model, "claude-haiku-5-5");
  EXPECT_EQ(c.fetch_interval, 1.0);
  EXPECT_EQ(c.judge_timeout, 90);
  EXPECT_EQ(c.judge_mode, JudgingPlace::server);
  EXPECT_EQ(c.feedback, "ask");
  EXPECT_TRUE(c.risk_check);
  EXPECT_TRUE(c.notify_only_new);
  EXPECT_TRUE(c.play_review_on());
  EXPECT_TRUE(c.show_ceo);
  EXPECT_EQ(c.search_min_days, 30);
  EXPECT_EQ(c.requeue_min_days, 30);
  EXPECT_EQ(c.verify_days, 30);
  EXPECT_EQ(c.noise_domains.size(), 12u);
  EXPECT_EQ(c.data_dir, home / "data");
  EXPECT_EQ(c.db_path, home / "data" / "companies.db");
  EXPECT_EQ(c.log_dir, home / "logs");
  EXPECT_EQ(c.public_dir, home / "public_data");
  EXPECT_EQ(c.input_dir, home / "input");
  EXPECT_EQ(c.output_dir, home / "output");
  EXPECT_EQ(c.naver_base_url, DEFAULT_NAVER_BASE_URL);
  EXPECT_EQ(c.play_base_url, "https://play.google.com");
  EXPECT_TRUE(c.notify_emails.empty());
}

// Parsing is strict and the message quotes the value as written. For NAVER_RPS even an empty value
// stops the program, unlike the two keys in the next test.
TEST_F(ConfigTest, WholeNumberThatDoesNotParseStops) {
  const std::pair<const char*, const char*> cases[] = {
      {"NAVER_RPS=\n", "[설정 오류] NAVER_RPS 값은 숫자여야 합니다: ''"},
      {"NAVER_RPS=ten\n", "[설정 오류] NAVER_RPS 값은 숫자여야 합니다: 'ten'"},
      {"SMTP_PORT=5.5\n", "[설정 오류] SMTP_PORT 값은 숫자여야 합니다: '5.5'"},
      {"FETCH_INTERVAL=fast\n", "[설정 오류] FETCH_INTERVAL 값은 숫자여야 합니다: 'fast'"},
      {"JUDGE_TIMEOUT=soon\n", "[설정 오류] JUDGE_TIMEOUT 값은 숫자여야 합니다: 'soon'"},
  };
  for (const auto& [text, message] : cases) {
    write_env(text);
    try {
      load_config();
      ADD_FAILURE() << "no stop for " << text;
    } catch (const util::OrderlyStop& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

// These numbers and words take their defaults when left empty, so a key may stay in the file
// without a value.
TEST_F(ConfigTest, EmptyValuesOfSpecialKeys) {
  write_env("JUDGE_TIMEOUT=\nFETCH_INTERVAL=\nRISK_CHECK=\nJUDGE_MODE=\nFEEDBACK=\n");
  Config c = load_config();
  EXPECT_EQ(c.judge_timeout, 90);
  EXPECT_EQ(c.fetch_interval, 1.0);
  EXPECT_FALSE(c.risk_check);  // an empty switch is off, whatever its default
  EXPECT_EQ(c.judge_mode, JudgingPlace::server);
  EXPECT_EQ(c.feedback, "ask");
}

// Any spelling outside the accepted ones means off, 2 included, and no error is raised. Spaces and
// case do not matter.
TEST_F(ConfigTest, SwitchSpellings) {
  const std::pair<const char*, bool> cases[] = {
      {"1", true},  {"TRUE", true}, {" yes ", true}, {"Y", true},       {"on", true}, {"예", true},
      {"0", false}, {"no", false},  {"off", false},  {"아니오", false}, {"2", false}};
  for (const auto& [value, expected] : cases) {
    write_env(std::string("REVIEW_HOMEPAGE=") + value + "\n");
    EXPECT_EQ(load_config().review_homepage, expected) << value;
  }
}

#ifndef _WIN32  // Windows' C runtime removes a variable set to the empty text
// A variable that is set but empty still hides the one in the file. An empty RISK_CHECK therefore
// switches the check off although the file says 1.
TEST_F(ConfigTest, EnvironmentBeatsFileEvenWhenEmpty) {
  write_env("DAILY_LIGHT_LIMIT=1000\nRISK_CHECK=1\nMY_NAME=file\n");
  env.set("DAILY_LIGHT_LIMIT", "5");
  env.set("RISK_CHECK", "");
  env.set("MY_NAME", "");
  Config c = load_config();
  EXPECT_EQ(c.daily_light_limit, 5);
  EXPECT_FALSE(c.risk_check);
  EXPECT_EQ(c.my_name, "");
}
#endif

TEST_F(ConfigTest, Clamps) {
  struct Case {
    const char* text;
    int search, requeue, verify;
    double interval;
  };
  // The search period has a floor of 14 days, and the requeue period copies it when not given: 7
  // becomes 14 and 14, 40 becomes 40 and 40. An explicit requeue value stands by itself, so 20
  // stays next to 40, but 3 is raised to 14. The verify period has its own floor of 7 days and the
  // fetch interval one of 1 second.
  const Case cases[] = {
      {"SEARCH_MIN_DAYS=7\n", 14, 14, 30, 1.0},
      {"SEARCH_MIN_DAYS=40\n", 40, 40, 30, 1.0},
      {"SEARCH_MIN_DAYS=40\nREQUEUE_MIN_DAYS=20\n", 40, 20, 30, 1.0},
      {"REQUEUE_MIN_DAYS=3\n", 30, 14, 30, 1.0},
      {"VERIFY_DAYS=3\nFETCH_INTERVAL=0.2\n", 30, 30, 7, 1.0},
      {"VERIFY_DAYS=9\nFETCH_INTERVAL=2.5\n", 30, 30, 9, 2.5},
  };
  for (const auto& k : cases) {
    write_env(k.text);
    Config c = load_config();
    EXPECT_EQ(c.search_min_days, k.search) << k.text;
    EXPECT_EQ(c.requeue_min_days, k.requeue) << k.text;
    EXPECT_EQ(c.verify_days, k.verify) << k.text;
    EXPECT_DOUBLE_EQ(c.fetch_interval, k.interval) << k.text;
  }
}

TEST_F(ConfigTest, JudgeModeAndFeedback) {
  struct Case {
    const char* text;
    JudgingPlace mode;
    const char* feedback;
  };
  // With no mode given, having an API key selects local judging and lacking one selects the
  // server. A mode written out overrides that, in any case and with spaces around it. An unknown
  // feedback word falls back to ask without stopping.
  const Case cases[] = {
      {"ANTHROPIC_API_KEY=sk-x\n", JudgingPlace::local, "ask"},
      {"ANTHROPIC_API_KEY=\" \"\n", JudgingPlace::local, "ask"},  // the lookup is not empty, blank or not
      {"ANTHROPIC_API_KEY=sk-x\nJUDGE_MODE= Server \n", JudgingPlace::server, "ask"},
      {"JUDGE_MODE=LOCAL\nFEEDBACK= Always\n", JudgingPlace::local, "always"},
      {"FEEDBACK=never\n", JudgingPlace::server, "never"},
      {"FEEDBACK=sometimes\n", JudgingPlace::server, "ask"},
  };
  for (const auto& k : cases) {
    write_env(k.text);
    Config c = load_config();
    EXPECT_EQ(c.judge_mode, k.mode) << k.text;
    EXPECT_EQ(c.feedback, k.feedback) << k.text;
  }
}

TEST_F(ConfigTest, ListsAndFolders) {
  // An absolute folder outside the per-user folder, absolute on Windows too (there "/x" is
  // relative to the current drive).
  const std::filesystem::path logs = home.parent_path() / "telvane-logs";
  write_env(
      "NOISE_DOMAINS= Example.COM, ,blog.naver.com,\n"
      "NOTIFY_EMAIL=  \nNOTIFY_EMAIL2= b@x.kr \n"
      "DATA_DIR=store/db\nLOG_DIR=" +
      logs.string() + "\nPUBLIC_DATA_DIR=공공\n");
  Config c = load_config();
  // Items are trimmed and lower-cased, and empty ones between commas vanish. The written list
  // replaces the built-in domains instead of extending them.
  EXPECT_EQ(c.noise_domains, (std::vector<std::string>{"example.com", "blog.naver.com"}));
  // The blank first address is skipped, so the second one moves to the front.
  EXPECT_EQ(c.notify_emails, (std::vector<std::string>{"b@x.kr"}));
  EXPECT_EQ(c.data_dir, home / "store" / "db");
  // The database path follows DATA_DIR and has no setting of its own here.
  EXPECT_EQ(c.db_path, home / "store" / "db" / "companies.db");
  ASSERT_TRUE(logs.is_absolute());
  EXPECT_EQ(c.log_dir, logs);
  EXPECT_EQ(c.public_dir, home / u8path("공공"));
}

TEST_F(ConfigTest, KeyringIndirectionForAnyKey) {
  // An entry is stored under the setting's own name, which is what @keyring looks up. The value
  // found then goes through the same number parsing as a written one.
  store->set("Telvane", "NAVER_CLIENT_SECRET", "stored-secret");
  store->set("Telvane", "DAILY_LIGHT_LIMIT", "7");
  write_env("NAVER_CLIENT_SECRET=@keyring\nDAILY_LIGHT_LIMIT= @keyring \nSERPER_API_KEY=@keyring\n");
  Config c = load_config();
  EXPECT_EQ(c.naver_client_secret, "stored-secret");
  EXPECT_EQ(c.daily_light_limit, 7);
  EXPECT_EQ(c.serper_api_key, "");  // no entry

  // A store that cannot be read behaves like a missing entry and gives empty text. A secret may
  // stay empty, but a number may not, hence the stop.
  store->set_available(false);
  try {
    load_config();
    ADD_FAILURE() << "an unreadable store leaves the number empty, which is no number";
  } catch (const util::OrderlyStop& e) {
    EXPECT_EQ(std::string(e.what()), "[설정 오류] DAILY_LIGHT_LIMIT 값은 숫자여야 합니다: ''");
  }
  // Leaves out the numeric key, so the load gets through and shows that the secret alone is simply
  // empty.
  write_env("NAVER_CLIENT_SECRET=@keyring\n");
  EXPECT_EQ(load_config().naver_client_secret, "");
}

TEST_F(ConfigTest, MissingRequired) {
  write_env("");
  // An empty file means server judging, which needs no API key. The search id and secret are
  // reported as one entry, so the size is 1.
  auto missing = load_config().missing_required();
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].rfind("네이버 검색 키", 0), 0u);

  write_env("NAVER_CLIENT_ID=a\nNAVER_CLIENT_SECRET=b\nJUDGE_MODE=local\n");
  EXPECT_EQ(load_config().missing_required(),
            (std::vector<std::string>{"ANTHROPIC_API_KEY (Claude API 키)"}));

  // The key alone switches judging to local and at the same time meets what local judging
  // requires.
  write_env("NAVER_CLIENT_ID=a\nNAVER_CLIENT_SECRET=b\nANTHROPIC_API_KEY=k\n");
  EXPECT_TRUE(load_config().missing_required().empty());

  // Half of the search pair counts as missing just like the whole, and that entry comes before the
  // API key.
  write_env("NAVER_CLIENT_SECRET=b\nJUDGE_MODE=local\n");
  missing = load_config().missing_required();
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(missing[1], "ANTHROPIC_API_KEY (Claude API 키)");
}

// Beyond the configured folders, both the input and the public data folder get a subfolder for
// finished files.
TEST_F(ConfigTest, EnsureDirsCreatesEveryFolder) {
  write_env("INPUT_DIR=in\n");
  Config c = load_config();
  ensure_dirs(c);
  ensure_dirs(c);  // existing folders are no error
  for (const auto& p : {c.input_dir, c.output_dir, c.public_dir, c.data_dir, c.log_dir,
                        c.input_dir / u8path("처리완료"), c.public_dir / u8path("처리완료")})
    EXPECT_TRUE(std::filesystem::is_directory(p)) << p;
  EXPECT_EQ(c.input_dir, home / "in");
}

// On an installed layout, any spelling of the old default, and an empty value, leads to the
// Korean-named folder in the work folder. Case, spaces, a leading ./ and either kind of slash are
// ignored for this comparison. Other relative names stay below home, and an absolute path is used
// as it is.
TEST(WorkFolderValue, InstalledLayoutOldDefaultsLandInWorkFolder) {
  const std::filesystem::path home = "/h", work = "/w";
  struct Case {
    const char* written;
    bool installed;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"output", true, work / u8path("결과")},
      {"./output", true, work / u8path("결과")},
      {" OUTPUT/ ", true, work / u8path("결과")},
      {"", true, work / u8path("결과")},
      {".\\output\\", true, work / u8path("결과")},
      {"/srv/out", true, "/srv/out"},
      {"mine", true, home / "mine"},
      {"output", false, home / "output"},
      {"/srv/out", false, "/srv/out"},
  };
  for (const auto& k : cases)
    EXPECT_EQ(detail::work_folder_value(k.written, "output", "결과", k.installed, home, work), k.expected)
        << k.written << " installed=" << k.installed;
}

// Numbers outside their sane range are moved into it, those above with a note for the day log
// (a port is an error instead): a worker count of 100000 must not start 100000 threads, a fetch interval of
// 1e12 must not stall the detail check.
TEST_F(ConfigTest, NumbersOutsideTheirRangeAreClampedWithANote) {
  struct Case {
    // Each row lists the result for three settings, so those the text does not mention show their
    // defaults of 4, 3 and 1.
    const char* text;
    int light_workers, detail_workers;
    double fetch_interval;
    const char* note;  // nullptr: none
  } cases[] = {
      {"LIGHT_WORKERS=100000\n", 32, 3, 1,
       "[설정] LIGHT_WORKERS 값 '100000'은(는) 허용 범위(1~32) 밖이라 32(으)로 씁니다."},
      {"DETAIL_WORKERS=-4\n", 4, 1, 1, nullptr},  // raised to the floor silently, as ever
      {"FETCH_INTERVAL=1e12\n", 4, 3, 60,
       "[설정] FETCH_INTERVAL 값 '1e12'은(는) 허용 범위(1~60) 밖이라 60(으)로 씁니다."},
      {"FETCH_INTERVAL=1000\n", 4, 3, 60,
       "[설정] FETCH_INTERVAL 값 '1000'은(는) 허용 범위(1~60) 밖이라 60(으)로 씁니다."},
      {"FETCH_INTERVAL=0.5\n", 4, 3, 1, nullptr},
      {"LIGHT_WORKERS=32\nDETAIL_WORKERS=1\nFETCH_INTERVAL=2.5\n", 32, 1, 2.5, nullptr},
  };
  for (const auto& c : cases) {
    write_env(c.text);
    const Config cfg = load_config();
    EXPECT_EQ(cfg.light_workers, c.light_workers) << c.text;
    EXPECT_EQ(cfg.detail_workers, c.detail_workers) << c.text;
    EXPECT_DOUBLE_EQ(cfg.fetch_interval, c.fetch_interval) << c.text;
    if (c.note) {
      // The size is asserted first because the next line reads the first note. It also proves that
      // one bad value yields a single note.
      ASSERT_EQ(cfg.notes.size(), 1u) << c.text;
      EXPECT_EQ(cfg.notes[0], c.note);
    } else {
      EXPECT_TRUE(cfg.notes.empty()) << c.text;
    }
  }
}

// "0 or less" switches a re-search off: such values must survive loading, not be raised to a period.
TEST_F(ConfigTest, ReSearchSwitchedOffByZeroOrLessStaysOff) {
  // The two settings switch off at different points: the first at 0 or below, the second only
  // below 0. RECHECK_PERIOD_DAYS=0 is therefore not a way to switch off, and a clamp to 0 or 1
  // would wipe out the negative values that are.
  struct Case {
    const char* text;
    bool found_never, period_never;
  } cases[] = {
      {"RECHECK_FOUND_DAYS=0\n", true, false},     {"RECHECK_FOUND_DAYS=-30\n", true, false},
      {"RECHECK_FOUND_DAYS=1\n", false, false},    {"RECHECK_PERIOD_DAYS=-1\n", false, true},
      {"RECHECK_PERIOD_DAYS=-400\n", false, true}, {"RECHECK_PERIOD_DAYS=0\n", false, false},
  };
  for (const auto& c : cases) {
    write_env(c.text);
    const Config cfg = load_config();
    EXPECT_EQ(cfg.recheck_found_days <= 0, c.found_never) << c.text;
    EXPECT_EQ(cfg.recheck_period_days < 0, c.period_never) << c.text;
    EXPECT_TRUE(cfg.notes.empty()) << c.text;
  }
}

TEST_F(ConfigTest, PortOutsideItsRangeStops) {
  // Each of these is a whole number and parses well; it is the range that rejects it. No clamping
  // happens, since a port moved into range would simply be a different port.
  for (const char* port : {"0", "70000", "-1"}) {
    write_env(std::string("SMTP_PORT=") + port + "\n");
    try {
      load_config();
      ADD_FAILURE() << "no stop for " << port;
    } catch (const util::OrderlyStop& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("[설정 오류] SMTP_PORT 값은 1~65535이어야 합니다: '") + port + "'");
    }
  }
}

// Every default lies inside its own range: a record that was never loaded carries no note.
TEST(SettingsRanges, DefaultsAreInsideTheirRanges) {
  EXPECT_TRUE(Config().notes.empty());
  // INT_MIN and INT_MAX stand for a bound that was not set. A new numeric setting has to name both
  // limits, or this loop fails with its key.
  for (const auto& s : SETTINGS) {
    if (s.read != SettingRead::Whole && s.read != SettingRead::Decimal) continue;
    EXPECT_NE(s.at_least, INT_MIN) << s.key << " has no lower bound";
    EXPECT_NE(s.at_most, INT_MAX) << s.key << " has no upper bound";
  }
}

}  // namespace
}  // namespace telvane::store
