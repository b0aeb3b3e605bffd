/*
 * Replaces secret values in a text with a fixed mask. mask_secrets collects the values from the
 * configuration and hands them to mask_values, which builds the spellings of each one, orders them
 * by length and replaces them one after another.
 */
#include "store/secret_mask.h"

#include <algorithm>
#include <cctype>

#include "util/percent.h"
#include "util/text_util.h"

namespace telvane::store {
namespace {

// Lowers only the two characters after a '%', so "A%2FB" becomes "A%2fB" and letters outside
// escapes keep their case.
std::string lower_hex_escapes(std::string encoded) {
  for (std::size_t i = 0; i + 2 < encoded.size(); ++i) {
    if (encoded[i] != '%') continue;
    for (std::size_t j = i + 1; j <= i + 2; ++j)
      encoded[j] = static_cast<char>(std::tolower(static_cast<unsigned char>(encoded[j])));
    i += 2;
  }
  return encoded;
}

// `what` must not be empty: find would match at every position and the loop would not end. The
// search resumes behind the inserted mask, so a value such as "*" is not found again inside it.
void replace_all(std::string& text, const std::string& what) {
  for (std::size_t pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + SECRET_MASK.size()))
    text.replace(pos, what.size(), SECRET_MASK);
}

}  // namespace

std::vector<std::string> secret_values(const Config& config) {
  std::vector<std::string> values;
  for (const auto& s : SETTINGS) {
    if (!s.secret) continue;
    std::string value(util::trim(config.*std::get<std::string Config::*>(s.field)));
    if (!value.empty()) values.push_back(std::move(value));
  }
  return values;
}

std::string mask_values(std::string text, const std::vector<std::string>& values) {
  std::vector<std::string> forms;
  for (const auto& raw : values) {
    const std::string value(util::trim(raw));
    if (value.empty()) continue;
    const std::string decoded = util::percent_decode(value);
    for (const std::string& plain : {value, decoded}) {
      forms.push_back(plain);
      forms.push_back(util::percent_encode(plain));
      forms.push_back(lower_hex_escapes(util::percent_encode(plain)));
    }
  }
  // A longer form may hold a shorter one (an encoded key holds its unreserved prefix).
  std::sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  // unique drops only neighbours; the sort has put equal forms side by side, such as those of a
  // value that decodes to itself.
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  for (const auto& form : forms)
    if (!form.empty()) replace_all(text, form);
  return text;
}

std::string mask_secrets(std::string text, const Config& config) {
  return mask_values(std::move(text), secret_values(config));
}

}  // namespace telvane::store
