// clean_text and find_phones over a few MB of page text shaped like Korean company sites:
// markup, entities, Hangul prose, addresses, and a number every few hundred bytes.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/normalize.h"

namespace {

const std::vector<std::string> kProse = {
    "저희 회사는 고객 만족을 최우선으로 생각합니다.",
    "주식회사 한빛소프트는 1998년 설립 이래 꾸준히 성장해 왔습니다.",
    "제품 문의 및 견적 요청은 아래 연락처로 부탁드립니다.",
    "본사&nbsp;주소:&nbsp;서울특별시 강남구 테헤란로 123, 4층 (역삼동)",
    "영업시간 평일 09:00~18:00 (점심시간 12:00~13:00), 주말·공휴일 휴무",
    "Copyright &copy; 2024 Hanbit Co., Ltd. All rights reserved.",
    "사업자등록번호 123-81-12345 &middot; 통신판매업신고 제2024-서울강남-0123호",
    "배송은 결제 후 2~3일 이내에 출고되며, 제주·도서산간 지역은 추가 요금이 있습니다.",
    "&lt;공지&gt; 설 연휴 기간 고객센터 운영 안내 &#x2014; 2월 9일부터 12일까지",
    "경기도 수원시 영통구 광교로 156 광교비즈니스센터 7층",
};

const std::vector<std::string> kNumbers = {
    "02-123-4567",    "031-1234-5678",          "010-9876-5432",    "1588-1234",
    "+82 2-555-1234", "(02) 555-1234",          "0507-1234-5678",   "070.4321.8765",
    "02 1588 1234",   "０２－７７７－８８８８", "+82-10-2468-1357",
};

const std::vector<std::string> kTags = {
    "<div class=\"footer-info\">",
    "</div>",
    "<p>",
    "</p>",
    "<span style=\"color:#333\">",
    "</span>",
    "<a href=\"https://www.example.co.kr/company/about.php?menu=3&amp;sub=1\">",
    "</a>",
    "<br/>",
    "<li>",
    "</li>",
    "<strong>",
    "</strong>",
    "\n\t\t",
    "<img src=\"/img/logo.png\" alt=\"로고\">",
};

std::string make_page_text(std::size_t bytes) {
  std::mt19937 rng(20240601);
  std::string s;
  s.reserve(bytes + 256);
  while (s.size() < bytes) {
    s += kTags[rng() % kTags.size()];
    s += kProse[rng() % kProse.size()];
    if (rng() % 3 == 0) {
      s += " 대표전화 ";
      s += kNumbers[rng() % kNumbers.size()];
      s += " ";
    }
    s += kTags[rng() % kTags.size()];
  }
  return s;
}

const std::string& page_html() {
  static const std::string html = make_page_text(4 << 20);
  return html;
}

const std::string& page_plain() {
  static const std::string plain = telvane::analysis::clean_text(page_html());
  return plain;
}

void BM_CleanText(benchmark::State& state) {
  const std::string& html = page_html();
  std::string out;
  for (auto _ : state) {
    telvane::analysis::clean_text_into(html, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}
BENCHMARK(BM_CleanText)->Unit(benchmark::kMillisecond);

void BM_FindPhonesPlain(benchmark::State& state) {
  const std::string& text = page_plain();
  std::vector<std::string> found;
  for (auto _ : state) {
    telvane::analysis::find_phones_into(text, found);
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["numbers"] = static_cast<double>(found.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FindPhonesPlain)->Unit(benchmark::kMillisecond);

void BM_FindPhonesHtml(benchmark::State& state) {
  const std::string& html = page_html();
  std::vector<std::string> found;
  for (auto _ : state) {
    telvane::analysis::find_phones_into(html, found);
    benchmark::DoNotOptimize(found.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}
BENCHMARK(BM_FindPhonesHtml)->Unit(benchmark::kMillisecond);

// A typical page of ~30 KB, cleaned and scanned as the evidence gathering does per page.
void BM_CleanAndFindPerPage(benchmark::State& state) {
  const std::string page = page_html().substr(0, 30 * 1024);
  std::string plain;
  std::vector<std::string> found;
  for (auto _ : state) {
    telvane::analysis::clean_text_into(page, plain);
    telvane::analysis::find_phones_into(plain, found);
    benchmark::DoNotOptimize(found.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
}
BENCHMARK(BM_CleanAndFindPerPage);

}  // namespace

BENCHMARK_MAIN();
