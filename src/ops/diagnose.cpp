/*
 * Walks named companies through the lookup steps one at a time and prints what each step found,
 * saving the same lines to a text file. For each company, Diagnosis gathers web, local and
 * public-data evidence, then fetches the candidate homepages, and with an engine present asks it
 * for a verdict. The steps fill one Evidence object in that order, because the candidate pages are
 * chosen from what was gathered before. Search and judging errors become empty lists or report
 * lines, while an OrderlyStop ends the whole run.
 */
#include "ops/diagnose.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include "analysis/candidates.h"
#include "analysis/normalize.h"
#include "judging/engine.h"
#include "pipeline/company_search.h"
#include "records/evidence.h"
#include "records/judging.h"
#include "records/match_grade.h"
#include "sources/fetcher.h"
#include "sources/naver.h"
#include "sources/public_data.h"
#include "store/companies.h"
#include "store/db.h"
#include "store/diagnosis.h"
#include "store/paths.h"
#include "util/clock.h"
#include "util/dates.h"
#include "util/errors.h"
#include "util/utf8.h"

namespace telvane::ops {
namespace {

constexpr int kWebDisplay = 10;
constexpr int kLocalDisplay = 5;

// The buffer holds 31 characters and the terminator; the longest format used here gives 16, as in
// "2024-01-31 09:05". A longer format needs a larger buffer.
std::string local_time(const char* format) {
  const std::time_t t = std::chrono::system_clock::to_time_t(util::clock().wall_now());
  std::tm tm = util::local_time(t);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// A separator is added only once out has text, so empty items at the start leave no trace. The
// saved report begins with its title line, so its later blank lines are kept.
std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += sep;
    out += item;
  }
  return out;
}

// Every line is printed at once and kept for the saved text.
class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}
  void line(std::string text) {
    out_ << text << '\n';
    // Flushed per line so that progress shows during slow searches and page loads.
    out_.flush();
    lines_.push_back(std::move(text));
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::ostream& out_;
  std::vector<std::string> lines_;
};

// Search failures show as empty lists; a refused key still stops the command.
template <class Search>
std::vector<records::SearchItem> searched(Search&& search) {
  try {
    return search();
  } catch (const util::OrderlyStop&) {
    throw;
  } catch (const std::exception&) {
    return {};
  }
}

// Holds references to the options, database, clients and report, so all of them must outlive it.
// engine_ may be null, and then the evidence is shown without a verdict.
class Diagnosis {
 public:
  Diagnosis(const DiagnoseOptions& options, SQLite::Database& con, const DiagnoseServices& services,
            Report& report)
      : opt_(options),
        con_(con),
        naver_(services.naver),
        fetcher_(services.fetcher),
        engine_(services.engine),
        r_(report) {}

  void company(const store::Company& c) {
    r_.line("");
    r_.line(fmt::format("### {} / 대표 {} / {}", c.name, c.ceo, c.address));
    r_.line(fmt::format("[장부] 상태={} 정밀조회대기={}({}) 정밀조회횟수={} 마지막정밀조회={} 다음확인={}",
                        store::status_label(c.status), c.needs_detail, c.detail_reason, c.detail_count,
                        c.last_detail, c.next_check));
    for (const auto& h : store::finding_history(con_, c.id))
      r_.line(fmt::format("   기록 {} {} → {} : {}", h.run_date, h.source, h.verdict, h.reason));

    records::Evidence ev;
    web_results(c, ev);
    local_results(c, ev);

    const auto match = sources::match_company(con_, c);
    r_.line(fmt::format("[공공데이터] 적재 {}건 중 일치: {}", store::public_biz_count(con_),
                        match
                            ? fmt::format("{} / 전화 {} / 도메인 {}", records::grade_word(match->confidence),
                                          match->phone, match->homepage)
                            : std::string("없음")));
    // Stored before the candidates are chosen, since candidate_urls reads the evidence as well as
    // the match.
    if (match) ev.public_match = *match;

    // A negative max_pages would turn into a huge number when cast to size_t, so it is raised to 0
    // first.
    const auto candidates = analysis::candidate_urls(c, ev, match ? &*match : nullptr,
                                                     static_cast<std::size_t>(std::max(0, opt_.max_pages)));
    r_.line("[열어 볼 홈페이지 후보] " + (candidates.empty() ? std::string("없음") : join(candidates, ", ")));
    // Failed pages are added to ev.pages too, so a non-empty list does not prove that anything was
    // read. This flag does, and the test for missing evidence relies on it.
    bool page_read = false;
    for (const auto& url : candidates) {
      auto page = fetcher_.fetch(url);
      r_.line("   - " + url);
      r_.line(fmt::format("     결과: {} {} JS전용={} 제목='{}'", page.ok ? "성공" : "실패", page.reason,
                          page.js_only ? "예" : "아니오", page.title));
      if (page.ok) {
        page_read = true;
        r_.line("     찾은 전화: " + join(analysis::find_phones(page.snippet), ", "));
        r_.line("     하단 발췌: " + detail::excerpt_shown(page.snippet));
      }
      // The page is moved away here, so everything printed from it must come earlier.
      ev.pages.push_back(std::move(page));
    }

    if (ev.web.empty() && ev.local.empty() && !ev.public_match && !page_read) {
      r_.line("[판정] 근거가 하나도 없어 AI를 부르지 않음");
    } else if (!engine_) {
      r_.line("[판정] 근거가 있어 실제 실행이라면 AI 판단 단계로 넘어감 (--ai 를 붙이면 여기서 실행)");
    } else {
      judge(c, ev);
    }
  }

 private:
  void web_results(const store::Company& c, records::Evidence& ev) {
    // Lives across all queries: a page found by two of them is listed under both but added to the
    // evidence once.
    std::unordered_set<std::string> kept;
    for (const auto& query : pipeline::detail::queries(c)) {
      const auto items = searched([&] { return naver_.web(query, kWebDisplay); });
      r_.line(fmt::format("[네이버 웹문서] 검색어 '{}' → {}건", query, items.size()));
      int i = 0;
      for (const auto& item : items) {
        const bool relevant = pipeline::detail::relevant(opt_.noise_domains, c, item);
        // An item that is not relevant is labelled as a noise site if its link is one, and
        // otherwise as lacking the company name.
        const char* flag = relevant                                            ? "채택"
                           : analysis::is_noise(opt_.noise_domains, item.link) ? "제외(잡음 사이트)"
                                                                               : "제외(상호 없음)";
        r_.line(fmt::format("   {:2d}. [{}] {} | {}{}", ++i, flag, util::first_chars(item.title, 60),
                            item.link,
                            analysis::is_no_fetch(item.link) ? " [페이지는 열지 않는 사이트]" : ""));
        r_.line(fmt::format("       요약: {}", util::first_chars(item.description, 120)));
        // Relevance is tested first, so a rejected item never reserves its address in kept and
        // cannot block a later accepted one.
        if (relevant && kept.insert(analysis::norm_url(item.link)).second) ev.web.push_back(item);
      }
    }
  }

  void local_results(const store::Company& c, records::Evidence& ev) {
    const auto items = searched([&] { return naver_.local(c.name, kLocalDisplay); });
    // Asked after the search, so a login refused during this very call is already shown.
    if (naver_.local_disabled()) r_.line("[네이버 지역] 인증 실패로 건너뜀");
    r_.line(fmt::format("[네이버 지역] 검색어 '{}' → {}건", c.name, items.size()));
    for (const auto& item : items) {
      const std::string road = item.road_address.value_or("");
      // The road address is preferred; the older address stands in when it is missing or empty,
      // and the address score is computed from whichever was picked.
      const std::string place = road.empty() ? item.address.value_or("") : road;
      const bool relevant = pipeline::detail::relevant(opt_.noise_domains, c, item);
      r_.line(fmt::format("   - [{}] {} | 주소 {} (주소 일치 {}점) | 링크 {}", relevant ? "채택" : "제외",
                          item.title, place, analysis::address_match_score(c.address, place),
                          item.link.empty() ? std::string("(없음)") : item.link));
      if (relevant) ev.local.push_back(item);
    }
  }

  // Asks once, and a second time if the engine wants a homepage opened first. Errors other than an
  // OrderlyStop become a report line, so the next company is still diagnosed.
  void judge(const store::Company& c, records::Evidence& ev) {
    try {
      const records::Options& options = opt_.switches;
      auto answer = engine_->request(c, ev, options);
      if (const auto* need = std::get_if<records::AnswerEnvelope::NeedFetch>(&answer.form)) {
        r_.line("[AI 판단] 홈페이지를 더 열어 보라는 응답: " + need->url);
        auto page = fetcher_.fetch(need->url);
        const bool read = page.ok;
        ev.pages.push_back(std::move(page));
        // need points into answer, so its AI result is copied out before answer is assigned anew.
        const std::optional<records::AiResult> first = need->ai_result;
        // If the page was read, the AI is asked again with the new evidence, marked as the second
        // pass. If not, there is nothing new to judge, so the first AI result is passed back for
        // the rules to decide on.
        answer = read ? engine_->request(c, ev, options, {}, true)
                      : engine_->request(c, ev, options, {}, false, first);
      }
      const auto ai = answer.ai_result();
      r_.line("[AI 판단] " + (ai ? records::to_json_text(*ai) : std::string("생략(근거에 번호 모양 없음)")));
      if (const records::Verdict* verdict = answer.decision()) {
        const auto& d = *verdict;
        // The verdict's own rule version wins; the envelope's is used when the verdict carries
        // none.
        const std::string& version = d.rule_version.empty() ? answer.rule_version : d.rule_version;
        r_.line(fmt::format("[최종 판정 · 규칙 {}] 상태={} 신뢰도={} 대표={}({}) 휴대폰={}({}) 홈페이지={}",
                            version, d.status ? store::status_label(*d.status) : std::string_view("미확인"),
                            records::grade_word(d.match), d.phone, d.phone_src, d.mobile, d.mobile_src,
                            d.homepage));
        r_.line("   근거 발췌: " + d.evidence_snippet);
        r_.line("   판단 근거: " + d.reason);
      }
    } catch (const util::OrderlyStop&) {
      throw;
    } catch (const std::exception& e) {
      r_.line(fmt::format("[AI 판단] 오류: {} (자세한 내용은 logs\\ai_오류.log)", e.what()));
    }
  }

  const DiagnoseOptions& opt_;
  SQLite::Database& con_;
  sources::NaverClient& naver_;
  sources::Fetcher& fetcher_;
  judging::Engine* engine_;
  Report& r_;
};

}  // namespace

namespace detail {

std::string excerpt_shown(const std::string& snippet) {
  static const std::regex email(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})");
  const std::string hidden = std::regex_replace(snippet, email, "(이메일 생략)");
  std::string out;
  for (char ch : util::first_chars(hidden, 400)) {
    // Dropping the carriage return makes a Windows line end count once: "a\r\nb" becomes "a / b".
    if (ch == '\r') continue;
    if (ch == '\n')
      out += " / ";
    else
      out += ch;
  }
  return out;
}

}  // namespace detail

std::filesystem::path diagnose(SQLite::Database& con, const DiagnoseOptions& options,
                               DiagnoseServices services, const std::vector<std::string>& names,
                               std::ostream& out) {
  Report report(out);
  report.line("===== 진단 " + local_time("%Y-%m-%d %H:%M") + " =====");
  auto* engine = services.engine;
  auto& naver = services.naver;
  Diagnosis diagnosis(options, con, services, report);
  for (const auto& name : names) {
    // Looks up by normalized name, so one input can match several companies, and each of them is
    // diagnosed in turn.
    const auto companies = store::companies_named(con, analysis::norm_name(name));
    if (companies.empty()) {
      report.line("");
      report.line(fmt::format("### {}: 장부에 없음 (상호 철자를 확인하세요)", name));
      continue;
    }
    for (const auto& c : companies) diagnosis.company(c);
  }
  if (engine) {
    report.line("");
    report.line(
        fmt::format("Claude 토큰: 입력 {}, 출력 {}", engine->input_tokens(), engine->output_tokens()));
  }
  report.line(fmt::format("네이버 호출 {}회", naver.calls()));

  std::filesystem::create_directories(options.log_dir);
  // The name is exact to the minute, so a second run within the same minute overwrites the first
  // file.
  const auto path = options.log_dir / store::u8path("진단_" + local_time("%Y%m%d_%H%M") + ".txt");
  {
    // Binary mode keeps the line ends as written instead of letting Windows widen them.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << join(report.lines(), "\n");
    if (!file) throw std::runtime_error("진단 결과를 저장하지 못했습니다: " + path.string());
  }
  // Goes straight to the stream, as the file is already written and does not include this line.
  out << '\n' << "진단 결과를 저장했습니다: " << path.string() << '\n';
  out.flush();
  return path;
}

}  // namespace telvane::ops
