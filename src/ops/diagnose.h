#pragma once
// The company diagnosis: for named companies, what every stage of a detail check sees, printed
// line by line and saved as a text file in the log folder for the maker. The ledger is only read.
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "records/judging.h"

namespace telvane::sources {
class NaverClient;
class Fetcher;
}  // namespace telvane::sources

namespace telvane::judging {
class Engine;
}

namespace telvane::ops {

struct DiagnoseOptions {
  std::vector<std::string> noise_domains;  // NOISE_DOMAINS
  int max_pages = 0;                       // MAX_PAGES_PER_COMPANY
  records::Options switches;               // the judging switches of the settings
  std::filesystem::path log_dir;           // where the text is saved
};

// The clients a diagnosis uses; without an engine nothing is judged.
struct DiagnoseServices {
  sources::NaverClient& naver;
  sources::Fetcher& fetcher;
  judging::Engine* engine = nullptr;
};

// Diagnoses every company of each name (by compared name) on the ledger `con`, which is only
// read. Prints on `out` and returns the path of the saved text.
std::filesystem::path diagnose(SQLite::Database& con, const DiagnoseOptions& options,
                               DiagnoseServices services, const std::vector<std::string>& names,
                               std::ostream& out);

namespace detail {
// The page excerpt as shown: e-mail addresses hidden, at most 400 characters, line breaks as " / ".
std::string excerpt_shown(const std::string& snippet);
}  // namespace detail

}  // namespace telvane::ops
