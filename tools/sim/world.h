#pragma once
// The sample world: a small, scripted Korea on loopback. Naver, Serper, Google Play, the
// business-status service and a language model, plus one web site per company, each on its own
// 127.0.0.x address so that per-host spacing is real. The demo, the end-to-end test and the
// whole-day benchmark all run against it.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/fake_google.h"
#include "kit/fake_llm.h"
#include "kit/fake_naver.h"
#include "kit/fake_nts.h"
#include "kit/fake_play.h"
#include "kit/fake_web.h"

namespace telvane::sim {

// Latencies added to every answer of a kind (seconds); 0 answers at once.
struct Latency {
  double search = 0;  // Naver and Serper searches
  double page = 0;    // company web pages (robots.txt excluded) and Google Play pages
  double judge = 0;   // one language-model answer
};

struct WorldOptions {
  // 0: the hand-written dozen companies of the demo. N > 0: N generated companies, all alike
  // (one footer page each), served by one web server under per-company host names.
  int generated = 0;
  Latency latency;
};

// Keys the fakes insist on, so that a settings file pointing elsewhere fails loudly.
inline constexpr const char* kNaverId = "sim-naver-id";
inline constexpr const char* kNaverSecret = "sim-naver-secret";
inline constexpr const char* kSerperKey = "sim-serper-key";
inline constexpr const char* kNtsKey = "sim-nts-key";
inline constexpr const char* kAnthropicKey = "sim-anthropic-key";

// One company as the world knows it (what the office's list says about it).
struct ListedCompany {
  std::string name;
  std::string ceo;
  std::string business;
  std::string address;
  std::string bizno;
};

// What the demo world is built to show for one listed company.
enum class Expect { found, partial, review, closed, unfound, corp_check, not_registered };

struct WorldCompany {
  ListedCompany listed;
  Expect expect = Expect::unfound;
  std::string phone;   // the number the world publishes as the company's line (found and review cases)
  std::string site;    // key of its own web site, or empty
  std::string mobile;  // a mobile number it publishes, when that is all it publishes
};

class World {
 public:
  explicit World(WorldOptions options = {});
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Settings lines (.env) that point a per-user folder at this world.
  std::vector<std::string> env_lines() const;

  // The companies of the world in list order (the demo list, or the generated ones).
  const std::vector<WorldCompany>& companies() const { return companies_; }
  // Writes the office's company list workbook (header row, then one row per company).
  void write_company_list(const std::filesystem::path& path) const;

  // Base address of a company's own site ("" when it has none).
  std::string site_url(const std::string& key) const;

  kit::FakeNaver& naver() { return *naver_; }
  kit::FakeGoogle& google() { return *google_; }
  kit::FakePlayStore& play() { return *play_; }
  kit::FakeNts& nts() { return *nts_; }
  kit::FakeLlm& llm() { return *llm_; }
  // Every web site of the world (company sites and third-party pages).
  std::vector<const kit::FakeService*> sites() const;

 private:
  struct Site;
  void build_demo();
  void build_generated(int n);
  void install_search_routes();
  void install_llm();
  std::string expand(std::string text) const;

  WorldOptions options_;
  struct Results;
  // Declared before the services: their handlers read it until the servers have stopped.
  std::unique_ptr<Results> results_;  // search answers per company
  std::unique_ptr<kit::FakeNaver> naver_;
  std::unique_ptr<kit::FakeGoogle> google_;
  std::unique_ptr<kit::FakePlayStore> play_;
  std::unique_ptr<kit::FakeNts> nts_;
  std::unique_ptr<kit::FakeLlm> llm_;
  std::vector<std::unique_ptr<Site>> sites_;
  std::unique_ptr<kit::FakeWebSite> shared_site_;  // generated worlds: all sites on one server
  std::vector<WorldCompany> companies_;
};

// Writes the empty company list form that ships with the program ("업체리스트_양식.xlsx"):
// one header row the list reader knows.
void write_list_template(const std::filesystem::path& path);

}  // namespace telvane::sim
