/*
 * Works out a source type for each listed number in two stages: a guess from saved data, then,
 * where that guess leaves room for doubt, a fresh look at a single page. The scan object keeps the
 * pages it has read for the whole run, while the main loop writes the types and commits in
 * batches. Whatever goes wrong with a page, the guess is the answer, so reading can refine a
 * result but not lose one.
 */
#include "pipeline/source_scan.h"

#include <algorithm>
#include <map>
#include <optional>

#include "analysis/candidates.h"
#include "analysis/source_type.h"
#include "pipeline/result_rows.h"
#include "records/evidence.h"
#include "sources/fetcher.h"
#include "sources/play.h"
#include "store/source_scan.h"
#include "store/transaction.h"
#include "util/log.h"

namespace telvane::pipeline {
namespace {

namespace st = analysis::source_type;

constexpr int kCommitEvery = 50;

// Only these guesses can send the scan to a page; with any other the saved guess is final.
bool worth_reading(std::string_view guess) {
  return guess == st::HOMEPAGE || guess == st::PLAY || guess == st::UNKNOWN;
}

bool is_play_url(std::string_view url, std::string_view play_base_url) {
  return url.find(sources::kPlayHost) != std::string_view::npos ||
         !sources::play_app_id(url, play_base_url).empty();
}

class Scan {
 public:
  Scan(SQLite::Database& con, sources::Fetcher& fetcher, std::string_view play_base_url, bool fetch)
      : con_(con), fetcher_(fetcher), play_base_url_(play_base_url), fetch_(fetch) {}

  // The source type of one number of the company; `mobile` picks the column.
  std::string type_of(const store::Company& c, bool mobile) {
    const std::string& number = mobile ? c.mobile : c.phone;
    std::string guess = saved_src(con_, c, mobile ? "mobile" : "phone");
    // A mobile number may have a page of its own; without one it shares the company's evidence
    // page.
    const std::string& url = mobile && !c.mobile_url.empty() ? c.mobile_url : c.evidence_url;
    if (!fetch_ || !worth_reading(guess) || !url.starts_with("http") || analysis::is_no_fetch(url))
      return guess;
    const records::PageRecord& page = read(url);
    // A page that failed, or no longer shows the number, says nothing new: the guess stays.
    if (!page.ok || analysis::number_spans(page.snippet, number).empty()) return guess;
    // The evidence holds just this page, so the classification rests on what the page shows now.
    records::Evidence evidence;
    evidence.pages.push_back(page);
    const std::string_view found = analysis::classify(number, &evidence, url, c.homepage);
    return found == st::UNKNOWN || found.empty() ? guess : std::string(found);
  }

  int refetched() const { return refetched_; }

 private:
  // The reference stays valid while later pages are added, because std::map does not move its
  // elements. Failed pages are cached too, so a dead address shared by several companies is tried
  // once.
  const records::PageRecord& read(const std::string& url) {
    auto it = cache_.find(url);
    if (it != cache_.end()) return it->second;
    ++refetched_;
    records::PageRecord page = is_play_url(url, play_base_url_)
                                   ? sources::fetch_play(fetcher_, url, play_base_url_)
                                   : fetcher_.fetch(url, false);
    return cache_.emplace(url, std::move(page)).first->second;
  }

  SQLite::Database& con_;
  sources::Fetcher& fetcher_;
  std::string play_base_url_;
  bool fetch_;
  std::map<std::string, records::PageRecord> cache_;  // lives for one scan: a shared page is read once
  int refetched_ = 0;
};

// A linear search over a vector, not a map, because the order in which types first came up has to
// survive.
void count(std::vector<std::pair<std::string, int>>& by_type, const std::string& type) {
  auto it = std::find_if(by_type.begin(), by_type.end(), [&](const auto& p) { return p.first == type; });
  if (it == by_type.end())
    by_type.emplace_back(type, 1);
  else
    ++it->second;
}

}  // namespace

std::vector<std::pair<std::string, int>> SourceScanResult::largest_first() const {
  auto out = by_type;
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

SourceScanResult source_scan(SQLite::Database& con, sources::Fetcher& fetcher, std::string_view play_base_url,
                             int limit, bool fetch) {
  // The list is taken in full before the loop, so the writes below do not change what is being
  // walked.
  const auto companies = store::companies_missing_source(con, limit);
  SourceScanResult result;
  Scan scan(con, fetcher, play_base_url, fetch);
  store::Transaction tx(con, store::Transaction::Open::commit_callers);
  const int total = static_cast<int>(companies.size());
  for (const auto& c : companies) {
    ++result.checked;
    // Unset means the column was not examined, as it has no number or already has a type. That
    // differs from a set but empty string, which means no type came out; it is stored but not
    // counted.
    std::optional<std::string> phone_src, mobile_src;
    if (!c.phone.empty() && c.phone_src.empty()) phone_src = scan.type_of(c, false);
    if (!c.mobile.empty() && c.mobile_src.empty()) mobile_src = scan.type_of(c, true);
    // Counts numbers rather than companies: one company with both columns filled in here adds two.
    for (const auto* src : {&phone_src, &mobile_src})
      if (*src && !(*src)->empty()) count(result.by_type, **src);
    store::set_number_sources(con, c.id, phone_src, mobile_src);
    if (result.checked % kCommitEvery == 0) {
      tx.checkpoint();
      util::log_info("출처 유형 확인 {}/{}", result.checked, total);
    }
  }
  tx.commit();
  result.refetched = scan.refetched();
  return result;
}

}  // namespace telvane::pipeline
