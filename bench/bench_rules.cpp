// The evidence rules for one company of a detail check: chunks, source types, risk screen and
// identity checks over a realistic record (20 search items, 5 pages of 3,000 characters).
#include <benchmark/benchmark.h>

#include <string>

#include "analysis/evidence_text.h"
#include "analysis/identity.h"
#include "analysis/normalize.h"
#include "analysis/privacy.h"
#include "analysis/risk.h"
#include "analysis/source_type.h"
#include "analysis/text_scan.h"

namespace {

using namespace telvane;

// Builds the company that the benchmarks check against evidence(). Its name, address and business
// number recur in the search items, the public match and the page texts, so the rules have
// matching values to find. The normalised fields come from the library's own functions and must
// follow the raw fields they are derived from.
records::ReducedCompany company() {
  records::ReducedCompany c;
  c.name = "(주)한빛소프트";
  c.name_norm = analysis::norm_name(c.name);
  // Only the first syllable is readable, while the evidence spells out 김정후, which gives
  // find_full_ceo a fuller name to look for.
  c.ceo = "김**";
  c.ceo_norm = analysis::norm_person(c.ceo);
  c.business = "응용 소프트웨어 개발 및 공급업";
  c.address = "서울특별시 강남구 테헤란로 123, 4층";
  c.bizno = "123-81-67890";
  return c;
}

// Every page opens with the same identity lines, and n only picks where the cycle of filler lines
// begins. It must not be negative, because it ends up as an array index.
std::string page_text(int n) {
  static const char* lines[] = {
      "회사소개 | 제품 | 고객지원 | 채용 | 오시는 길",
      "한빛소프트는 기업용 소프트웨어를 만드는 회사입니다. 2010년 설립 이후 꾸준히 성장하고 있습니다.",
      "공지사항 서비스 점검 안내 (2026-11-30 02:00~04:00)",
      "고객센터 운영 시간 평일 09:00 - 18:00 점심시간 12:00 - 13:00",
      "네이버 지도 길찾기 Kakao Map 주차 안내 지하 2층",
      "개인정보 보호책임자 김정후 / 연락처 02-555-1235 / privacy@hanbit.example",
      "입주기업 소개 서울창업허브 참여기업 목록 ㈜가나다 02-777-8888",
      "Copyright ⓒ 2026 HANBIT SOFT Co., Ltd. All rights reserved.",
  };
  std::string out =
      "(주)한빛소프트 | 대표이사 김정후 | 사업자등록번호 123-81-67890\n"
      "주소 서울특별시 강남구 테헤란로 123, 4층 | TEL 02-555-1234 | FAX 02-555-1299\n"
      "담당 매니저 홍길동 010-1234-5678\n";
  // For n = 4 the filler runs 4, 5, 6, 7, 0, 1 and so on, so pages differ in order but not in
  // kind.
  int i = n;
  while (analysis::char_count(out) < 3000) out += std::string(lines[i++ % 8]) + "\n";
  // Whole lines are appended, so the loop can overshoot; this cuts back to 3000, counted in
  // characters because Korean text takes several bytes for each.
  return std::string(analysis::first_chars(out, 3000));
}

records::Evidence evidence() {
  records::Evidence ev;
  for (int i = 0; i < 16; ++i) {
    records::SearchItem w;
    w.title = "한빛소프트 " + std::to_string(i) + " - 기업용 소프트웨어";
    w.description =
        "한빛소프트 대표 김정후 서울 강남구 테헤란로 123 전화 02-555-1234 사업자 123-81-67890 업체 정보 "
        "더보기";
    w.link = "https://site" + std::to_string(i) + ".example/company/" + std::to_string(i);
    ev.web.push_back(w);
  }
  for (int i = 0; i < 4; ++i) {
    records::SearchItem l;
    l.kind = "local";
    l.title = "한빛소프트 " + std::to_string(i) + "호점";
    l.link = "https://hanbit.example/" + std::to_string(i);
    l.category = "IT>소프트웨어";
    l.address = "서울특별시 강남구 역삼동 123";
    l.road_address = "서울특별시 강남구 테헤란로 123";
    ev.local.push_back(l);
  }
  records::PublicMatch m;
  m.confidence = "상";
  m.phone = "02-555-1234";
  m.homepage = "http://hanbit.example";
  m.bizno = "123-81-67890";
  m.address = "서울특별시 강남구 테헤란로 123";
  m.reason = "공정위 통신판매사업자 정보와 일치: 주소, 사업자번호";
  ev.public_match = m;
  for (int i = 0; i < 5; ++i) {
    records::PageRecord p;
    // Page 0 sits on the homepage address that the benchmarks pass to the rules; the other four
    // are on unrelated hosts.
    p.url = i == 0 ? "https://hanbit.example/" : "https://page" + std::to_string(i) + ".example/about";
    p.ok = true;
    p.status = 200;
    p.title = "한빛소프트";
    p.meta = "기업용 소프트웨어 한빛소프트";
    p.snippet = page_text(i);
    ev.pages.push_back(p);
  }
  return ev;
}

void BM_RulesPerCompany(benchmark::State& state) {
  const auto c = company();
  const auto ev = evidence();
  records::AiResult ai;
  ai.match = "상";
  ai.phone = "02-555-1234";
  ai.mobile = "010-1234-5678";
  // Created before the loop, so anything a screen call leaves in it is still there for the next
  // iteration.
  records::SharedTable shared;
  for (auto _ : state) {
    // Rebuilt in every iteration so that its cost counts towards the company's total, unlike in
    // run_piece.
    auto view = analysis::view_of(ev);
    // Starts empty each time, so notes cannot pile up across iterations.
    std::vector<std::string> notes;
    auto screened = analysis::screen(c, view, ai.phone, ai.mobile, "https://hanbit.example", notes, &shared);
    auto phone_src = analysis::classify(screened.phone, &ev, "", "https://hanbit.example");
    auto mobile_src = analysis::classify(screened.mobile, &ev, "", "https://hanbit.example");
    // The mobile number stands in when screening leaves no phone number.
    auto match =
        analysis::verify_identity(c, ai, view, screened.phone.empty() ? screened.mobile : screened.phone,
                                  "https://hanbit.example", notes);
    auto provided =
        analysis::provide_rules(c, ev, screened.phone, screened.mobile, match, phone_src, mobile_src, notes);
    auto scan = analysis::scan_identity(c, view);
    auto ceo = analysis::find_full_ceo(c, view);
    // Takes the number as the AI gave it, not the screened one.
    bool office = analysis::is_office_number(ai.phone, view.text);
    benchmark::DoNotOptimize(provided);
    benchmark::DoNotOptimize(scan);
    benchmark::DoNotOptimize(ceo);
    benchmark::DoNotOptimize(office);
  }
}
BENCHMARK(BM_RulesPerCompany)->Unit(benchmark::kMicrosecond);

void BM_EvidenceChunks(benchmark::State& state) {
  const auto ev = evidence();
  for (auto _ : state) benchmark::DoNotOptimize(analysis::view_of(ev));
}
BENCHMARK(BM_EvidenceChunks)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {
// Builds the inputs once, outside the timed loop, so only the body of f is measured, including any
// locals it creates.
template <class F>
void run_piece(benchmark::State& state, F&& f) {
  const auto c = company();
  const auto ev = evidence();
  auto view = analysis::view_of(ev);
  for (auto _ : state) f(c, ev, view);
}
void BM_Screen(benchmark::State& s) {
  run_piece(s, [](auto& c, auto&, auto& view) {
    std::vector<std::string> notes;
    // No shared table is passed here, unlike in BM_RulesPerCompany.
    benchmark::DoNotOptimize(
        analysis::screen(c, view, "02-555-1234", "010-1234-5678", "https://hanbit.example", notes));
  });
}
void BM_Classify(benchmark::State& s) {
  run_piece(s, [](auto&, auto& ev, auto&) {
    benchmark::DoNotOptimize(analysis::classify("02-555-1234", &ev, "", "https://hanbit.example"));
  });
}
// Reports one combined time for three calls.
void BM_Identity(benchmark::State& s) {
  run_piece(s, [](auto& c, auto&, auto& view) {
    std::vector<std::string> notes;
    records::AiResult ai;
    ai.match = "상";
    benchmark::DoNotOptimize(analysis::verify_identity(c, ai, view, "02-555-1234", "", notes));
    benchmark::DoNotOptimize(analysis::scan_identity(c, view));
    benchmark::DoNotOptimize(analysis::find_full_ceo(c, view));
  });
}
BENCHMARK(BM_Screen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Classify)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Identity)->Unit(benchmark::kMicrosecond);
}  // namespace

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
