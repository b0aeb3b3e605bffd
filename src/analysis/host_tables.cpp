/*
 * Holds fixed lists of web hosts and the tests that compare a host with them. Each list is a
 * compile-time array handed out as a span, which stays valid for the whole run. domain_in and
 * domain_in_any respect the dots between labels, while host_has_any accepts an entry anywhere in
 * the host. The lists are written for one kind of test or the other, so a caller has to pair a
 * table with the right one.
 */
#include "analysis/host_tables.h"

#include <array>

namespace telvane::analysis::hosts {

namespace {

// Naver services are listed host by host, since an entry naver.com would cover each host below it.
// The array size has to follow each edit: too small does not compile, too large leaves empty
// entries at the end, which domain_in rejects.
constexpr std::array<std::string_view, 58> kNeverFetch = {
    // Company-information, credit-report and business-directory sites (29).
    "dart.fss.or.kr",
    "kind.krx.co.kr",
    "kisline.com",
    "kisvalue.com",
    "nicebizinfo.com",
    "nicednb.com",
    "cretop.com",
    "kreport.co.kr",
    "ked.co.kr",
    "ecredible.co.kr",
    "kodata.co.kr",
    "bizno.net",
    "thevc.kr",
    "innoforest.co.kr",
    "crunchbase.com",
    "kreditjob.com",
    "ftc.go.kr",
    "sminfo.mss.go.kr",
    "smes.go.kr",
    "kbiz.or.kr",
    "korcham.net",
    "tradekorea.com",
    "kompass.com",
    "dnb.com",
    "zoominfo.com",
    "opencorporates.com",
    "fnguide.com",
    "wisereport.co.kr",
    "alio.go.kr",
    // Job sites (6).
    "saramin.co.kr",
    "jobkorea.co.kr",
    "wanted.co.kr",
    "jobplanet.co.kr",
    "catch.co.kr",
    "incruit.com",
    // Blogs and communities (7).
    "blog.naver.com",
    "m.blog.naver.com",
    "cafe.naver.com",
    "post.naver.com",
    "kin.naver.com",
    "tistory.com",
    "brunch.co.kr",
    // News portals (3).
    "news.naver.com",
    "n.news.naver.com",
    "v.daum.net",
    // Maps and places (8).
    "map.naver.com",
    "m.map.naver.com",
    "place.naver.com",
    "m.place.naver.com",
    "pcmap.place.naver.com",
    "naver.me",
    "map.kakao.com",
    "place.map.kakao.com",
    // Naver commerce (2).
    "booking.naver.com",
    "smartstore.naver.com",
    // App stores (2).
    "apps.apple.com",
    "play.google.com",
    // Local second-hand market (1).
    "daangn.com",
};

// Entries as short as mk.co.kr need the dot test of domain_in; a search inside the host would also
// hit longer, unrelated names with the same ending.
constexpr std::array<std::string_view, 43> kNews = {
    "chosun.com",
    "joongang.co.kr",
    "donga.com",
    "hani.co.kr",
    "khan.co.kr",
    "hankookilbo.com",
    "kmib.co.kr",
    "seoul.co.kr",
    "segye.com",
    "munhwa.com",
    "mk.co.kr",
    "hankyung.com",
    "sedaily.com",
    "mt.co.kr",
    "edaily.co.kr",
    "fnnews.com",
    "asiae.co.kr",
    "heraldcorp.com",
    "ajunews.com",
    "etnews.com",
    "zdnet.co.kr",
    "dt.co.kr",
    "ddaily.co.kr",
    "bloter.net",
    "venturesquare.net",
    "platum.kr",
    "yna.co.kr",
    "newsis.com",
    "news1.kr",
    "nocutnews.co.kr",
    "ohmynews.com",
    "pressian.com",
    "kbs.co.kr",
    "imbc.com",
    "sbs.co.kr",
    "jtbc.co.kr",
    "ytn.co.kr",
    "mbn.co.kr",
    "tvchosun.com",
    "ichannela.com",
    // News-industry sites: press-release wire, press foundation, news archive.
    "newswire.co.kr",
    "kpf.or.kr",
    "bigkinds.or.kr",
};

// Bare fragments such as jumpit work only with host_has_any, since domain_in needs whole trailing
// labels. The size must equal the number of entries: a spare slot would be an empty string, which
// host_has_any finds in each non-empty host.
constexpr std::array<std::string_view, 18> kJobHosts = {
    "saramin.co.kr",
    "jobkorea.co.kr",
    "albamon.com",
    "alba.co.kr",
    "incruit.com",
    "wanted.co.kr",
    "jobplanet.co.kr",
    "catch.co.kr",
    "jumpit",
    "rocketpunch.com",
    "linkareer.com",
    "superookie.com",
    "jobaba.net",
    // Public employment-service portals of the labour ministry.
    "work.go.kr",
    "work24.go.kr",
    "worldjob.or.kr",
    "peoplenjob",
    "daangn.com",
};

constexpr std::array<std::string_view, 17> kBlogHosts = {
    "blog.naver.com", "m.blog.naver.com", "cafe.naver.com", "m.cafe.naver.com", "post.naver.com",
    "kin.naver.com",  "tistory.com",      "brunch.co.kr",   "velog.io",         "medium.com",
    "blog.daum.net",  "cafe.daum.net",    "egloos.com",     "instagram.com",    "facebook.com",
    "youtube.com",    "threads.net",
};

// An entry also covers hosts that merely contain it: mss.go.kr matches sminfo.mss.go.kr, and
// dnb.com matches nicednb.com.
constexpr std::array<std::string_view, 28> kDirectoryHosts = {
    "crunchbase.com",
    "thevc.kr",
    "innoforest.co.kr",
    "kisline.com",
    "nicebizinfo.com",
    "dart.fss.or.kr",
    "ftc.go.kr",
    "mss.go.kr",
    // Bare name fragments: these services run under several domains.
    "bizno",
    "kreport",
    "cretop",
    "kodata",
    "ecredible",
    "kisvalue.com",
    "nicednb.com",
    "ked.co.kr",
    "kreditjob.com",
    "smes.go.kr",
    "kbiz.or.kr",
    "korcham.net",
    "tradekorea.com",
    "kompass.com",
    "dnb.com",
    "zoominfo.com",
    "opencorporates.com",
    "fnguide.com",
    "kind.krx.co.kr",
    "114.co.kr",
};

}  // namespace

std::span<const std::string_view> never_fetch() { return kNeverFetch; }
std::span<const std::string_view> news() { return kNews; }
std::span<const std::string_view> job_hosts() { return kJobHosts; }
std::span<const std::string_view> blog_hosts() { return kBlogHosts; }
std::span<const std::string_view> directory_hosts() { return kDirectoryHosts; }

// The dot before the suffix tells a subdomain from a longer name: news.mk.co.kr belongs to
// mk.co.kr, xmk.co.kr does not. The comparison is exact, so upper-case letters or a trailing port
// would defeat it.
bool domain_in(std::string_view domain, std::string_view entry) noexcept {
  if (entry.empty() || domain.size() < entry.size()) return false;
  if (domain == entry) return true;
  return domain.size() > entry.size() && domain.ends_with(entry) &&
         domain[domain.size() - entry.size() - 1] == '.';
}

bool domain_in_any(std::string_view domain, std::span<const std::string_view> table) noexcept {
  for (auto e : table)
    if (domain_in(domain, e)) return true;
  return false;
}

// A shorter entry widens the match, so each one must be distinctive on its own.
bool host_has_any(std::string_view host, std::span<const std::string_view> table) noexcept {
  if (host.empty()) return false;
  for (auto e : table)
    if (host.find(e) != std::string_view::npos) return true;
  return false;
}

}  // namespace telvane::analysis::hosts
