/*
 * Reads settings text into a key/value map and writes changed values back while leaving unrelated
 * lines as they were. save_settings sends secrets to the credential store, puts KEYRING_MARK in
 * their place and passes everything to set_env_values, which merges the values line by line and
 * replaces the file through a temporary one. On the way back, read_env_file returns the mark as it
 * stands, and resolve turns it into the stored secret.
 */
#include "store/settings_store.h"

#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/credential_store.h"
#include "store/config.h"
#include "util/text_util.h"

namespace telvane::store {
namespace {

std::string read_text(const std::filesystem::path& path, bool& exists) {
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // The UTF-8 byte order mark is dropped so that the key on the first line is recognised; a
  // rewrite therefore saves the file without it.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return text;
}

// The value part of a settings line: "#..." is empty, matching quotes are dropped, " #" starts a comment.
std::string clean_value(std::string_view raw) {
  std::string_view v = util::trim(raw);
  if (!v.empty() && v.front() == '#') return {};
  // Quoted text returns here, before the comment search, which keeps a " #" inside the quotes. A
  // lone quote character is both front and back, so the size check turns it into an empty value.
  if (!v.empty() && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.size() >= 2 ? std::string(v.substr(1, v.size() - 2)) : std::string();
  // Only a '#' behind a space starts a comment: "a#1 # note" gives "a#1".
  if (size_t cut = v.find(" #"); cut != std::string_view::npos)
    return std::string(util::trim(v.substr(0, cut)));
  return std::string(v);
}

// "  KEY_1 =..." -> "KEY_1"; empty when the line is no key line.
std::string_view key_of_line(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && util::is_ascii_space(line[i])) ++i;
  size_t start = i;
  while (i < line.size() &&
         ((line[i] >= 'A' && line[i] <= 'Z') || (line[i] >= '0' && line[i] <= '9') || line[i] == '_'))
    ++i;
  if (i == start) return {};
  size_t end = i;
  while (i < line.size() && util::is_ascii_space(line[i])) ++i;
  if (i >= line.size() || line[i] != '=') return {};
  return line.substr(start, end - start);
}

// A trailing comment kept on rewrite: two or more blanks, "#", and the rest of the line.
std::string_view trailing_comment(std::string_view line) {
  size_t i = 0;
  while (i < line.size()) {
    if (!util::is_ascii_space(line[i])) {
      ++i;
      continue;
    }
    size_t run = i;
    while (i < line.size() && util::is_ascii_space(line[i])) ++i;
    // The blanks belong to the result, so "KEY=a  # note" rewritten with the value b becomes
    // "KEY=b  # note", spacing included.
    if (i - run >= 2 && i < line.size() && line[i] == '#') return line.substr(run);
  }
  return {};
}

void write_file_replacing(const std::filesystem::path& path, const std::string& content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // Written beside the file and renamed over it, so a failure never leaves half a settings file.
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  {
    // The inner block closes the stream before the rename, which Windows can refuse for an open
    // file.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << content;
    // Flushing brings buffered write errors to light before the check below.
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      throw std::runtime_error("cannot write settings file: " + path.string());
    }
  }
  std::filesystem::rename(tmp, path);
}

}  // namespace

std::map<std::string, std::string> parse_env_text(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::map<std::string, std::string> values;
  for (std::string_view raw : util::split_lines(text)) {
    std::string_view line = util::trim(raw);
    if (line.empty() || line.front() == '#') continue;
    // Only the first '=' separates, so "A=b=c" gives A the value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(util::trim(line.substr(0, eq)));
    values[key] = clean_value(line.substr(eq + 1));
  }
  return values;
}

std::map<std::string, std::string> read_env_file(const std::filesystem::path& env_path) {
  bool exists = false;
  std::string text = read_text(env_path, exists);
  return parse_env_text(text);
}

bool keyring_available() { return platform::credential_store().available(); }

std::string get_secret(std::string_view key) {
  auto& store = platform::credential_store();
  if (!store.available()) return {};
  auto value = store.get(std::string(CREDENTIAL_SERVICE), std::string(key));
  return value ? *value : std::string();
}

std::string resolve(std::string_view value, std::string_view key) {
  if (util::trim(value) == KEYRING_MARK) return get_secret(key);
  return std::string(value);
}

std::vector<std::string> save_settings(const std::filesystem::path& env_path, const SettingsValues& values) {
  std::vector<std::string> notes;
  SettingsValues file_values;
  file_values.reserve(values.size());
  for (const auto& [key, raw] : values) {
    std::string value(util::trim(raw));
    // An empty value or the mark itself goes straight to the file; storing the mark would
    // overwrite the real secret with it.
    if (is_secret_key(key) && !value.empty() && value != KEYRING_MARK) {
      auto& store = platform::credential_store();
      // The mark is used only after set has succeeded. Otherwise the plain value goes to the file,
      // and a note naming the key, not the value, tells the user.
      if (store.available() && store.set(std::string(CREDENTIAL_SERVICE), key, value)) {
        file_values.emplace_back(key, std::string(KEYRING_MARK));
      } else {
        file_values.emplace_back(key, value);
        notes.push_back(key + ": 자격 증명 저장소를 쓸 수 없어 설정 파일(.env)에 저장했습니다");
      }
      continue;
    }
    file_values.emplace_back(key, value);
  }
  set_env_values(env_path, file_values);
  return notes;
}

// A known key is rewritten at its first line, and new keys follow at the end in the order of
// `values`. With B=9 and C=5, the lines "A=1", "B=2  # n", "B=3" become "A=1", "B=9  # n", "C=5".
void set_env_values(const std::filesystem::path& env_path, const SettingsValues& values) {
  bool exists = false;
  std::string text = read_text(env_path, exists);
  std::map<std::string, std::string, std::less<>> wanted;
  for (const auto& [k, v] : values) wanted[k] = v;

  std::vector<std::string> out;
  std::set<std::string, std::less<>> written;
  for (std::string_view line : util::split_lines(text)) {
    std::string_view key = key_of_line(line);
    auto it = key.empty() ? wanted.end() : wanted.find(key);
    if (it == wanted.end()) {
      out.emplace_back(line);
      continue;
    }
    if (written.count(key)) continue;  // later duplicates of a rewritten key go away
    written.emplace(key);
    out.push_back(it->first + "=" + it->second + std::string(trailing_comment(line)));
  }
  std::set<std::string> appended;
  for (const auto& [k, v] : values) {
    // A new key given twice is appended once, at its first place but with its last value, since
    // `wanted` was overwritten.
    if (written.count(k) || appended.count(k)) continue;
    appended.insert(k);
    out.push_back(k + "=" + wanted[k]);
  }
  std::string content;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) content += '\n';
    content += out[i];
  }
  while (!content.empty() && content.back() == '\n') content.pop_back();
  content += '\n';
  write_file_replacing(env_path, content);
}

}  // namespace telvane::store
