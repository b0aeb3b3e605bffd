#pragma once
// A small world for the gathering and exchange tests: a ledger in a temporary folder with its
// shared reader (kit::SharedLedger), loopback fakes of Naver, three web sites, Serper and the
// Play store, and the real clients pointed at them on a fake clock.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "kit/fake_google.h"
#include "kit/fake_naver.h"
#include "kit/fake_play.h"
#include "kit/fake_web.h"
#include "kit/shared_ledger.h"
#include "kit/temp_dir.h"
#include "pipeline/company_search.h"
#include "records/search_item.h"
#include "sources/fetcher.h"
#include "sources/google.h"
#include "sources/naver.h"
#include "store/config.h"
#include "store/db.h"
#include "store/locked_reader.h"
#include "util/clock.h"

namespace telvane::testing {

using kit::TempDir;

using Ledger = kit::SharedLedger;

// A page in the shape the fetcher reads: a title, lines, and optionally a contact link.
std::string html_page(const std::string& title, const std::vector<std::string>& lines,
                      const std::string& contact_href = "");

// One Serper answer with organic results (title, link, snippet).
struct Organic {
  std::string title, link, snippet;
};
std::string serper_answer(const std::vector<Organic>& organic);

class World {
 public:
  World();

  // The company used by most tests: a consulting firm in Gangnam (no app words).
  store::Company company(const std::string& business = "경영 컨설팅");

  std::vector<std::string> page_urls(const std::vector<records::PageRecord>& pages) const;
  // Google search queries received, in order.
  std::vector<std::string> google_queries() const;
  // Requests of a site other than robots.txt.
  std::size_t page_requests(const kit::FakeWebSite& site) const;

  Ledger ledger;
  kit::FakeNaver naver_fake;
  kit::FakeGoogle google_fake;
  kit::FakePlayStore play_fake;
  kit::FakeWebSite site_a, site_b, site_c;

  util::FakeClock clock;
  store::Config cfg;
  sources::NaverClient naver{"id", "secret", naver_fake.base_url(), 10, 10, clock};
  sources::Fetcher fetcher{"TelvaneTest/1.0", 5, 1.0, clock,
                           /*allow_internal=*/true};  // the fake sites are on loopback
  std::unique_ptr<sources::GoogleClient> google;
};

}  // namespace telvane::testing
