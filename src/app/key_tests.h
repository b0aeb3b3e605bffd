#pragma once
// The live key tests of the setup wizard: one small search with the entered key, and the key
// stored only when that search proved it works. Each test blocks; callers run it off the UI thread.
#include <string>
#include <vector>

#include "store/config.h"

namespace telvane::app {

struct KeyTestOutcome {
  bool ok = false;
  std::string message;
  std::vector<std::string> notes;  // the settings store's notes after storing the key
};

// The refusal for missing input, or empty when the test may run.
std::string naver_refusal(const std::string& client_id, const std::string& client_secret);
std::string google_refusal(const std::string& api_key);
std::string nts_refusal(const std::string& service_key);

// Each test searches against the configured service address and, on success, stores the
// trimmed keys through save_settings into the record's settings file. Never throws.
KeyTestOutcome test_naver_keys(const store::Config& config, const std::string& client_id,
                               const std::string& client_secret);
KeyTestOutcome test_google_key(const store::Config& config, const std::string& api_key);
KeyTestOutcome test_nts_key(const store::Config& config, const std::string& service_key);

// The message line for an outcome: "✔ " or "✖ ", the message, and the notes on a new line.
std::string outcome_text(const KeyTestOutcome& outcome);

}  // namespace telvane::app
