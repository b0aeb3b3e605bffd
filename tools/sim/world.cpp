/*
 * Builds a complete set of fake services on loopback and fills them with either the hand-written
 * companies or generated ones. Answers are composed once, while the constructor runs, and kept in
 * the shared Results; the request handlers only look up a prepared body by company name or host
 * name. Page texts and links carry base addresses, so a server has to be running before anything
 * that points at it is written. The search and judge handlers are installed after the content, and
 * the key checks after those. The same company records later supply the list workbook.
 */
#include "world.h"

#include <fmt/core.h>

#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "kit/workbook_files.h"
#include "llm_reader.h"
#include "world_data.h"

namespace telvane::sim {

namespace {

// The search resumes behind the inserted text, so a replacement that contains the marker is not
// expanded again. The marker must not be empty: an empty one matches at each position and the loop
// would keep inserting.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
}

// Keeps ASCII digits only, so "123-81-00023" becomes "1238100023"; a text without digits gives an
// empty string.
std::string digits_of(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

// The company a query is about: the longest listed name that the query begins with, followed
// by a space or the end (queries are "{name} {representative}" or "{name} {region}").
template <typename Map>
const typename Map::mapped_type* find_by_query(const Map& by_name, std::string_view query) {
  const typename Map::mapped_type* found = nullptr;
  for (std::size_t end = 0; end <= query.size(); ++end) {
    // Only whole words count as a possible name, so a name ending in 1000 is not taken for one
    // ending in 10000. Listed names that contain spaces still match, because the prefix may span
    // several words.
    if (end < query.size() && query[end] != ' ') continue;
    auto it = by_name.find(std::string(query.substr(0, end)));
    // A later hit replaces an earlier one, which is how the longest name wins. For "{name}
    // {representative}" the prefix up to the space hits, the full query misses, and the first hit
    // stands.
    if (it != by_name.end()) found = &it->second;
  }
  return found;
}

std::string organic_body(const std::vector<WebSpec>& items) {
  // Started as an explicit array so that no results serialises as [] and not as null.
  nlohmann::json organic = nlohmann::json::array();
  int position = 1;
  for (const auto& i : items)
    organic.push_back(
        {{"title", i.title}, {"link", i.link}, {"snippet", i.description}, {"position", position++}});
  return nlohmann::json{{"searchParameters", {{"type", "search"}}}, {"organic", organic}, {"credits", 1}}
      .dump();
}

}  // namespace

struct World::Site {
  // The KEY of "@site:KEY@" in the scripted texts, and what WorldCompany::site refers to.
  std::string key;
  std::unique_ptr<kit::FakeWebSite> server;  // demo sites; null for generated ones
  std::string base;                          // base address
};

struct World::Results {
  struct Answers {
    std::string web;     // Naver web answer body
    std::string local;   // Naver local answer body
    std::string google;  // Serper answer body
  };
  // Keyed by the listed name exactly as written; a second company of the same name would replace
  // the first one's answers.
  std::map<std::string, Answers> by_name;
  // Generated worlds: page bodies per host name.
  std::map<std::string, std::string> pages_by_host;
};

World::World(WorldOptions options)
    : options_(options),
      results_(std::make_unique<Results>()),
      naver_(std::make_unique<kit::FakeNaver>()),
      google_(std::make_unique<kit::FakeGoogle>()),
      play_(std::make_unique<kit::FakePlayStore>()),
      nts_(std::make_unique<kit::FakeNts>()),
      llm_(std::make_unique<kit::FakeLlm>()) {
  // The two worlds exclude each other: a positive count leaves out the hand-written companies, and
  // zero or less selects them.
  if (options_.generated > 0)
    build_generated(options_.generated);
  else
    build_demo();
  install_search_routes();
  install_llm();
  // Added last so that they take precedence over every answer above.
  naver_->require_keys(kNaverId, kNaverSecret);
  google_->require_key(kSerperKey);
  nts_->require_key(kNtsKey);
}

// Defined here because the header only declares Site and Results; their unique_ptr members need
// the complete types to delete them.
World::~World() = default;

std::string World::expand(std::string text) const {
  replace_all(text, "@play@", play_->base_url());
  // The closing "@" is part of the marker, so a key that begins another key cannot match inside
  // it. A key with no site leaves its marker in the text.
  for (const auto& site : sites_) replace_all(text, "@site:" + site->key + "@", site->base);
  return text;
}

std::string World::site_url(const std::string& key) const {
  for (const auto& site : sites_)
    if (site->key == key) return site->base;
  return {};
}

// Generated sites have no server of their own and are skipped; the one server behind them is added
// once. The pointers stay owned by this World.
std::vector<const kit::FakeService*> World::sites() const {
  std::vector<const kit::FakeService*> out;
  for (const auto& site : sites_)
    if (site->server) out.push_back(site->server.get());
  if (shared_site_) out.push_back(shared_site_.get());
  return out;
}

// Works in three passes: start a server for each site, then fill in the pages, then the companies.
// Pages and search results can link to any site, so all base addresses must be known before the
// first expand().
void World::build_demo() {
  WorldSpec spec = demo_world();
  for (const auto& s : spec.sites) {
    auto site = std::make_unique<Site>();
    site->key = s.key;
    site->server = std::make_unique<kit::FakeWebSite>();
    site->base = site->server->base_url();
    sites_.push_back(std::move(site));
  }
  const double page_delay = options_.latency.page;
  // Pairs specs and servers by index, which holds because the first pass appended to an empty
  // sites_ in spec order.
  for (std::size_t i = 0; i < spec.sites.size(); ++i) {
    const SiteSpec& s = spec.sites[i];
    kit::FakeWebSite& server = *sites_[i]->server;
    if (!s.robots.empty()) server.robots(s.robots);
    for (const auto& p : s.pages) {
      const std::string html = expand(p.html);
      kit::Reply reply =
          kit::Reply::html(p.charset.empty() ? html : kit::FakeWebSite::encode(html, p.charset));
      // Overrides the default header, so a page can be sent as plain "text/html" with no charset
      // named.
      if (!p.content_type.empty()) reply.content_type = p.content_type;
      reply.delay = page_delay;
      server.answer("GET", p.path, reply);
    }
  }

  for (const auto& c : spec.companies) {
    WorldCompany company = c.company;
    companies_.push_back(company);
    Results::Answers answers;
    std::vector<kit::NaverWebItem> web;
    for (const auto& i : c.web) web.push_back({expand(i.title), expand(i.link), expand(i.description)});
    std::vector<kit::NaverLocalItem> local;
    for (const auto& i : c.local)
      local.push_back({expand(i.title), expand(i.link), i.address, i.road_address, i.category, ""});
    std::vector<WebSpec> google;
    for (const auto& i : c.google) google.push_back({expand(i.title), expand(i.link), expand(i.description)});
    answers.web = kit::FakeNaver::web_body(web);
    answers.local = kit::FakeNaver::local_body(local);
    answers.google = organic_body(google);
    results_->by_name[company.listed.name] = std::move(answers);

    if (!c.play.id.empty()) {
      kit::Reply app = kit::Reply::html(
          kit::FakePlayStore::app_page(c.play.app_name, c.play.developer, c.play.support_html));
      play_->app(c.play.id, app.body);
    }
    // The status service is keyed by the ten digits without hyphens. A company with an empty or
    // shorter number gets no entry here at all.
    const std::string bizno = digits_of(company.listed.bizno);
    if (bizno.size() == 10) {
      kit::NtsEntry entry;
      entry.b_stt = c.nts_state.empty() ? "계속사업자" : c.nts_state;
      entry.end_dt = c.nts_end;
      entry.tax_type = "부가가치세 일반과세자";
      nts_->set_status(bizno, entry);
    }
  }
}

// Everything about a company follows from its index, so the same count gives the same companies
// each time; only the port in the addresses can differ.
void World::build_generated(int n) {
  // Generated sites live under their own host names ("co0001.localhost" ...), which resolve to
  // loopback, so every company is still its own host for the fetcher's spacing. One server
  // answers them all and closes each connection, so idle kept-alive connections to hosts
  // already done never hold its threads.
  kit::FakeService::Options on_loopback;
  on_loopback.host = "127.0.0.1";
  auto shared = std::make_unique<kit::FakeWebSite>(on_loopback);
  // Read before the loop because each company's base address contains it.
  const int port = shared->port();
  const double page_delay = options_.latency.page;
  Results* results = results_.get();

  static constexpr const char* kSurnames[] = {"김", "이", "박", "최", "정", "강", "조", "윤", "장", "임"};
  static constexpr const char* kGiven[] = {"민수", "서연", "지훈", "하은", "도윤",
                                           "수아", "현우", "지민", "예준", "채원"};
  static constexpr const char* kDistricts[] = {"강남구 테헤란로", "마포구 월드컵북로", "송파구 올림픽로",
                                               "영등포구 여의대로", "구로구 디지털로"};
  for (int i = 1; i <= n; ++i) {
    WorldCompany c;
    c.listed.name = fmt::format("주식회사 표본정밀{:04}", i);
    // The last digit of the index picks the surname and the tens digit the given name: 23 takes
    // entries 3 and 2. The pairs repeat after 100 companies, so a representative alone does not
    // identify one.
    c.listed.ceo = fmt::format("{}{}", kSurnames[i % 10], kGiven[(i / 10) % 10]);
    c.listed.business = "정밀 부품 제조";
    c.listed.address = fmt::format("서울특별시 {} {}", kDistricts[i % 5], 10 + i);
    // Index 23 gives "123-81-00023". The serial part keeps numbers distinct when the prefix wraps
    // after 900, and the total stays at ten digits up to index 99999.
    c.listed.bizno = fmt::format("{:03}-81-{:05}", 100 + i % 900, i);
    c.expect = Expect::found;
    // The index is split so that the last group keeps four digits: 12345 gives "02-5001-2345".
    c.phone = fmt::format("02-{}-{:04}", 5000 + i / 10000, i % 10000);
    c.site = fmt::format("co{:04}", i);

    const std::string host = c.site + ".localhost";
    const std::string base = fmt::format("http://{}:{}", host, port);
    auto site = std::make_unique<Site>();
    site->key = c.site;
    site->base = base;
    sites_.push_back(std::move(site));

    const std::string core = fmt::format("표본정밀{:04}", i);
    results->pages_by_host[host] =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + c.listed.name +
        "</title></head><body>" + "<main><p>" + core + "는 정밀 부품을 만듭니다.</p></main><footer>" +
        c.listed.name + " | 대표 " + c.listed.ceo + " | " + c.listed.address + " | TEL " + c.phone +
        " | 사업자등록번호 " + c.listed.bizno + "</footer></body></html>";

    Results::Answers answers;
    answers.web =
        kit::FakeNaver::web_body({{c.listed.name, base + "/", c.listed.address + " " + c.listed.name}});
    answers.local =
        kit::FakeNaver::local_body({{c.listed.name, base + "/", "", c.listed.address, "제조업", ""}});
    // Serper finds nothing in a generated world; the Naver answers alone lead to the site.
    answers.google = organic_body({});
    results->by_name[c.listed.name] = std::move(answers);
    nts_->set_status(digits_of(c.listed.bizno), {"계속사업자", "", "부가가치세 일반과세자"});
    // Moved last, since the page, the answers and the status entry above all read from c.
    companies_.push_back(std::move(c));
  }
  shared->route("GET", "*", [results, page_delay](const kit::RecordedRequest& r) {
    std::string host = r.header("Host");
    // The Host header carries the port while the map keys do not, so it is cut off before the
    // lookup.
    if (const auto colon = host.find(':'); colon != std::string::npos) host.resize(colon);
    auto it = results->pages_by_host.find(host);
    // Only "/" exists on a generated site; other paths, robots.txt among them, get 404 without the
    // page delay.
    if (it == results->pages_by_host.end() || r.path != "/") return kit::Reply::status_only(404, "not found");
    kit::Reply reply = kit::Reply::html(it->second);
    reply.delay = page_delay;
    reply.headers.emplace_back("Connection", "close");
    return reply;
  });
  shared_site_ = std::move(shared);
}

void World::install_search_routes() {
  Results* results = results_.get();
  const double delay = options_.latency.search;
  // One factory makes both Naver handlers, and the flag picks the local or the web body. An
  // unknown company gets a well-formed empty result, not an error.
  auto naver = [results, delay](bool local) {
    return [results, delay, local](const kit::RecordedRequest& r) {
      const auto* answers = find_by_query(results->by_name, r.param("query"));
      kit::Reply reply =
          kit::Reply::json(answers ? (local ? answers->local : answers->web)
                                   : (local ? kit::FakeNaver::local_body({}) : kit::FakeNaver::web_body({})));
      reply.delay = delay;
      return reply;
    };
  };
  naver_->route("GET", kit::kNaverWebPath, naver(false));
  naver_->route("GET", kit::kNaverLocalPath, naver(true));

  google_->route("POST", kit::kGoogleSearchPath, [results, delay](const kit::RecordedRequest& r) {
    const std::string q = kit::FakeGoogle::query_of(r);
    const auto* answers = find_by_query(results->by_name, q);
    // A query with a "site:" operator gets no results even when it begins with a listed name.
    kit::Reply reply = kit::Reply::json(answers && q.find("site:") == std::string::npos ? answers->google
                                                                                        : organic_body({}));
    reply.delay = delay;
    return reply;
  });
}

void World::install_llm() {
  const double delay = options_.latency.judge;
  llm_->route("POST", "/v1/messages", [delay](const kit::RecordedRequest& r) {
    // With exceptions off, malformed JSON comes back as a discarded value and does not throw
    // inside the handler.
    auto body = nlohmann::json::parse(r.body, nullptr, false);
    const std::string text = user_text_of(body);
    if (text.empty())
      return kit::FakeLlm::error(400, "invalid_request_error", "messages: user text required");
    nlohmann::json report;
    report_for(read_prompt(text), report);
    kit::LlmUsage usage;
    // Made-up usage that grows with the prompt: 3000 bytes of text count as 3000 / 3 + 900 = 1900
    // input tokens.
    usage.input = static_cast<long>(text.size() / 3 + 900);
    usage.output = 60;
    kit::Reply reply = kit::FakeLlm::tool_call(report, usage);
    reply.delay = delay;
    return reply;
  });
}

// The addresses come from the running fakes, so the lines are of use only while this World exists.
std::vector<std::string> World::env_lines() const {
  return {
      "# The sample world on loopback (telvane-sim).",
      "NAVER_CLIENT_ID=" + std::string(kNaverId),
      "NAVER_CLIENT_SECRET=" + std::string(kNaverSecret),
      "NAVER_BASE_URL=" + naver_->base_url(),
      "SERPER_API_KEY=" + std::string(kSerperKey),
      "SERPER_BASE_URL=" + google_->base_url(),
      "PLAY_BASE_URL=" + play_->base_url(),
      "NTS_SERVICE_KEY=" + std::string(kNtsKey),
      "NTS_BASE_URL=" + nts_->base_url(),
      "JUDGE_MODE=local",
      "ANTHROPIC_API_KEY=" + std::string(kAnthropicKey),
      "ANTHROPIC_BASE_URL=" + llm_->base_url(),
      "FETCH_INTERVAL=1",
      "FETCH_ALLOW_PRIVATE=1",  // every site of the world is on loopback
      "CLOSED_SHEET=1",
  };
}

void World::write_company_list(const std::filesystem::path& path) const {
  kit::TextSheet sheet;
  sheet.name = "업체목록";
  sheet.rows.push_back(list_headers());
  // The cells follow the column order of list_headers(); a change to one needs the same change in
  // the other.
  for (const auto& c : companies_)
    sheet.rows.push_back({c.listed.name, c.listed.ceo, c.listed.business, c.listed.address, c.listed.bizno});
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  kit::write_text_workbook(path, {sheet});
}

// Writes the header row alone. It has one column more than list_headers(), the registration date
// at the end.
void write_list_template(const std::filesystem::path& path) {
  kit::TextSheet sheet;
  sheet.name = "업체목록";
  // No corporate-register headers here: they would mark every row of a filled-in form as a
  // corporation, sole proprietors included.
  sheet.rows.push_back({"상호", "대표자", "주요사업", "주소", "사업자등록번호", "등록일"});
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  kit::write_text_workbook(path, {sheet});
}

}  // namespace telvane::sim
