// The settings table against what reads and writes it: the settings file round trip, the
// record's own defaults and the defaults the README promises.
#include <fstream>
#include <regex>
#include <sstream>
#include <variant>

#include <gtest/gtest.h>

#include "store/config.h"
#include "store/paths.h"
#include "store/settings_store.h"
#include "test_env.h"

namespace telvane::store {
namespace {

using telvane::testing::HomeFixture;

// A value for the key that differs from its default, and what its field must then hold.
struct Sample {
  std::string written;
  // The alternative matters as well as the value: variants holding different types never compare
  // equal.
  std::variant<std::string, int, bool, double, std::filesystem::path, std::vector<std::string>, JudgingPlace>
      expected;
};

Sample sample_for(const SettingKey& s, const std::filesystem::path& home) {
  const std::string key(s.key);
  switch (s.read) {
    case SettingRead::Text:
      // Slash, plus, equals sign and Korean text must all survive the file unchanged; the = at the
      // end would go wrong if the line were split at the last one.
      return {"값/" + key + "+=", "값/" + key + "+="};
    case SettingRead::Word: {
      const std::string word = s.choices.empty() ? "local" : std::string(s.choices.back());
      return {" " + word + " ", word};
    }
    case SettingRead::Whole: {
      // A range of 1 to 100 gives 1 + 41 = 42, and one of 1 to 20 is capped at 20. A negative
      // lower bound counts as 0.
      const int n = std::min(std::max(s.at_least, 0) + 41, s.at_most);  // inside the range
      return {std::to_string(n), n};
    }
    case SettingRead::Decimal:
      return {"2.5", 2.5};
    case SettingRead::Switch: {
      // Picks the opposite of the default: a fallback of true is written as 0, while any other
      // fallback is written as 예.
      const bool on = !(s.fallback == "true");
      return {on ? "예" : "0", on};
    }
    case SettingRead::Folder:
      return {"폴더_" + key, home / u8path("폴더_" + key)};
    case SettingRead::WorkFolder: {
      // Absolute on Windows too, where "/srv/x" would be relative to the current drive.
      const std::filesystem::path elsewhere = home.parent_path() / ("srv_" + key);
      return {elsewhere.string(), elsewhere};
    }
    case SettingRead::DomainList:
      // Entries are trimmed and lowercased, and the blank one between the commas is dropped.
      return {" Example.COM ,, blog.naver.com", std::vector<std::string>{"example.com", "blog.naver.com"}};
    case SettingRead::ListItem:
      return {" a@b.kr ", std::vector<std::string>{"a@b.kr"}};
    case SettingRead::Place:
      return {" local ", JudgingPlace::local};
  }
  return {};
}

// The field of the key in the record, in the same shape as Sample::expected.
decltype(Sample::expected) field_value(const Config& c, const SettingKey& s) {
  // s.field holds a pointer to member whose type depends on the setting. The return type is
  // spelled out because std::visit needs the same one for each alternative.
  return std::visit([&](auto member) -> decltype(Sample::expected) { return c.*member; }, s.field);
}

class SettingsTableTest : public HomeFixture {};

TEST_F(SettingsTableTest, EveryKeySavedIsReadBackIntoItsField) {
  for (const auto& s : SETTINGS) {
    const std::string key(s.key);
    // Each key starts without a file, so its line must be the first one and the whole-file
    // comparison for secrets can hold.
    std::filesystem::remove(env_file());
    const Sample sample = sample_for(s, home);
    const auto notes = save_settings(env_file(), {{key, sample.written}});
    EXPECT_TRUE(notes.empty()) << key;
    EXPECT_EQ(read_env().find(key + "="), 0u) << key << ": " << read_env();
    if (s.secret) {
      EXPECT_EQ(read_env(), key + "=@keyring\n") << key;
    }

    const Config c = load_config();
    EXPECT_EQ(field_value(c, s), sample.expected) << key;
    // Without this, a key that load_config() ignored could pass, its field simply keeping a
    // default equal to the sample.
    EXPECT_NE(field_value(c, s), field_value(Config{}, s)) << key << " must differ from its default";
  }
}

TEST_F(SettingsTableTest, UnloadedRecordHoldsTheDefaultsOfAnEmptySettingsFile) {
  write_env("");
  const Config loaded = load_config();
  const Config fresh;
  for (const auto& s : SETTINGS) {
    if (s.read == SettingRead::Folder || s.read == SettingRead::WorkFolder) {
      // Folder defaults are only worked out on loading, so a fresh record holds an empty path
      // here.
      EXPECT_EQ(field_value(fresh, s), decltype(Sample::expected)(std::filesystem::path())) << s.key;
      continue;
    }
    EXPECT_EQ(field_value(fresh, s), field_value(loaded, s)) << s.key;
  }
  EXPECT_EQ(fresh.show_ceo, loaded.show_ceo);
}

TEST(SettingsTable, SecretKeysAreTheSecretEntries) {
  // Every key the credential store and the masking treat as secret is a key load_config reads.
  for (auto key : SECRET_KEYS) {
    const SettingKey* s = find_setting(key);
    ASSERT_NE(s, nullptr) << key;
    EXPECT_TRUE(s->secret) << key;
  }
  EXPECT_EQ(find_setting("NO_SUCH_KEY"), nullptr);
}

std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  std::stringstream in{std::string(text)};
  for (std::string piece; std::getline(in, piece, ',');) {
    // For an all-blank piece find_first_not_of gives npos and this erases everything; on the next
    // line npos + 1 wraps to 0, which is harmless on the empty text.
    piece.erase(0, piece.find_first_not_of(' '));
    piece.erase(piece.find_last_not_of(' ') + 1);
    if (!piece.empty()) out.push_back(piece);
  }
  return out;
}

TEST(SettingsTable, ReadmeDefaultsAreTheTableDefaults) {
  std::ifstream in(std::filesystem::path(TELVANE_SOURCE_DIR) / "README.md");
  ASSERT_TRUE(in);
  const std::regex row(R"(^\| `([A-Z0-9_]+)` \| (.*) \|$)");
  int rows = 0;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    ++rows;
    const std::string key = m[1], cell = m[2];
    const SettingKey* s = find_setting(key);
    ASSERT_NE(s, nullptr) << key << " is in the README but not a setting";
    // A cell starting with the word empty means no default, and it must mention secret exactly
    // when the setting is one.
    if (cell.rfind("empty", 0) == 0) {
      EXPECT_TRUE(s->fallback.empty()) << key;
      EXPECT_EQ(s->secret, cell.find("secret") != std::string::npos) << key;
      continue;
    }
    ASSERT_TRUE(cell.size() > 2 && cell.front() == '`' && cell.back() == '`') << line;
    const std::string value = cell.substr(1, cell.size() - 2);
    if (s->read == SettingRead::DomainList)
      EXPECT_EQ(split_list(value), split_list(s->fallback)) << key;
    else
      EXPECT_EQ(value, s->fallback) << key;
  }
  // Guards against a pass with nothing checked, should the table's layout stop matching the
  // pattern.
  EXPECT_GT(rows, 5);
}

}  // namespace
}  // namespace telvane::store
