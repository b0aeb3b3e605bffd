#pragma once
// The source scan: stored numbers that have no source type get one, guessed from what the
// ledger still holds and, where the guess points at a homepage or app page (or stays
// undecided), from that one page read again. Only the source-type columns change.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>

namespace telvane::sources {
class Fetcher;
}

namespace telvane::pipeline {

struct SourceScanResult {
  int checked = 0;    // companies looked at
  int refetched = 0;  // pages read ("다시읽음")
  // One count per assigned source type, in the order the types first came up.
  std::vector<std::pair<std::string, int>> by_type;

  // The type counts, largest first (ties keep their first-seen order).
  std::vector<std::pair<std::string, int>> largest_first() const;
};

// Scans the companies with a number but no source type, by id; `limit` > 0 takes only the first
// `limit`; `fetch` false never reads a page. Play pages are read from the store at
// `play_base_url`. Commits every 50 companies and at the end.
SourceScanResult source_scan(SQLite::Database& con, sources::Fetcher& fetcher, std::string_view play_base_url,
                             int limit = 0, bool fetch = true);

}  // namespace telvane::pipeline
