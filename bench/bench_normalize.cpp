// clean_text and find_phones over a few MB of page text shaped like Korean company sites:
// markup, entities, Hangul prose, addresses, and a number every few hundred bytes; and
// find_phones over a 10 MB text that is nothing but numbers, many of them repeated.
//
// Each text is also run through the floor: one plain byte-by-byte pass over the same bytes that
// copies them and drops ASCII blanks and controls (the least any cleaning or scanning pass does).
// After the runs (5 repetitions unless --benchmark_repetitions says otherwise) a summary prints
// min and median MB/s of each benchmark, its ratio to the floor of its text and the goal check.
#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/normalize.h"

namespace {

// Decimal megabytes (1e6 bytes) per second; the summary holds the slowest repetition against it,
// not the median.
constexpr double kGoalMBps = 300;

// Digit groups that are no phone numbers, such as 09:00~18:00 or 123-81-12345, stand among the
// prose, so a scan meets them besides the numbers of kNumbers.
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

// The same kinds of number in different writing: +82 prefix, brackets, dots, blanks, and
// full-width digits, which take three bytes each in UTF-8.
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
  // A fixed seed and plain rng() % n, without a standard distribution, give the same text on every
  // platform, so results can be compared between machines.
  std::mt19937 rng(20240601);
  std::string s;
  s.reserve(bytes + 256);
  // Whole pieces are appended until the target is reached, so the text may end somewhat past it;
  // the extra 256 reserved bytes are there for that last piece.
  while (s.size() < bytes) {
    s += kTags[rng() % kTags.size()];
    s += kProse[rng() % kProse.size()];
    // About one piece in three carries a phone number.
    if (rng() % 3 == 0) {
      s += " 대표전화 ";
      s += kNumbers[rng() % kNumbers.size()];
      s += " ";
    }
    s += kTags[rng() % kTags.size()];
  }
  return s;
}

// A directory listing: ~10 MB of branch lines, 20,000 different numbers in several forms, each
// standing many times in the text.
std::string make_number_text(std::size_t bytes) {
  std::mt19937 rng(20240602);
  std::string s;
  s.reserve(bytes + 256);
  while (s.size() < bytes) {
    const unsigned n = rng() % 20000;
    // n maps to one number and back: mid runs from 200 to 399, last from 1000 to 4663. For n =
    // 12345, mid is 200 + 123 = 323 and last is 1000 + 45 * 37 = 2665, so 031-323-2665.
    const unsigned mid = 200 + n / 100, last = 1000 + n % 100 * 37;
    // The form is drawn apart from n, so one number turns up in all four writings. At about 21
    // bytes a line, 10 MB repeat each number some 24 times.
    switch (rng() % 4) {
      case 0:
        s += fmt::format("지점 전화 031-{}-{} / ", mid, last);
        break;
      case 1:
        s += fmt::format("Tel. (031) {} {}, ", mid, last);
        break;
      case 2:
        s += fmt::format("+82 31-{}-{}\n", mid, last);
        break;
      default:
        s += fmt::format("팩스 031.{}.{} ", mid, last);
        break;
    }
  }
  return s;
}

// Built on first use and kept, because the library enters a benchmark function several times.
// Callers fetch the text before their timed loop, so building it is not measured.
const std::string& page_html() {
  static const std::string html = make_page_text(4 << 20);
  return html;
}

const std::string& page_plain() {
  static const std::string plain = telvane::analysis::clean_text(page_html());
  return plain;
}

// The cut is by bytes, so the page may end inside a tag or a multi-byte character.
const std::string& one_page() {
  static const std::string page = page_html().substr(0, 30 * 1024);
  return page;
}

const std::string& number_text() {
  static const std::string text = make_number_text(10 << 20);
  return text;
}

// Bytes one iteration of each benchmark reads, and the floor benchmark of the same bytes.
std::map<std::string, std::size_t>& bytes_of() {
  static std::map<std::string, std::size_t> m;
  return m;
}
// Keys and values must equal the benchmark function names, since the collected times are looked up
// by them. A benchmark without an entry here still runs but gets no summary row.
const std::map<std::string, std::string> kFloorOf = {
    {"BM_CleanText", "BM_FloorHtml"},
    {"BM_FindPhonesPlain", "BM_FloorPlain"},
    {"BM_FindPhonesHtml", "BM_FloorHtml"},
    {"BM_CleanAndFindPerPage", "BM_FloorPage"},
    {"BM_FindPhonesManyNumbers", "BM_FloorNumbers"},
};

// Call it after the loop, when the iteration count is complete.
void count_bytes(benchmark::State& state, const char* name, const std::string& text) {
  bytes_of()[name] = text.size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The floor: every byte looked at once and copied unless it is an ASCII blank or control.
std::size_t plain_scan(const std::string& in, std::string& out) {
  // Gives the full input length up front, as w can never get ahead of the read position. On later
  // calls with the same text the size already fits and nothing is allocated.
  out.resize(in.size());
  char* w = out.data();
  for (const char c : in) {
    *w = c;
    // The byte is stored first and w moves only if it is kept, so the next byte overwrites a
    // dropped one: "a b" becomes "ab" and returns 2. Without the unsigned cast, Hangul bytes could
    // be negative and be dropped.
    w += static_cast<unsigned char>(c) > 0x20 ? 1 : 0;
  }
  return static_cast<std::size_t>(w - out.data());
}

void run_floor(benchmark::State& state, const char* name, const std::string& text) {
  std::string out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(plain_scan(text, out));
    // Makes the compiler treat the bytes written to out as read, so it can't drop the copying.
    benchmark::ClobberMemory();
  }
  count_bytes(state, name, text);
}

void BM_FloorHtml(benchmark::State& state) { run_floor(state, "BM_FloorHtml", page_html()); }
void BM_FloorPlain(benchmark::State& state) { run_floor(state, "BM_FloorPlain", page_plain()); }
void BM_FloorPage(benchmark::State& state) { run_floor(state, "BM_FloorPage", one_page()); }
void BM_FloorNumbers(benchmark::State& state) { run_floor(state, "BM_FloorNumbers", number_text()); }
BENCHMARK(BM_FloorHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorPage);
BENCHMARK(BM_FloorNumbers)->Unit(benchmark::kMillisecond);

void BM_CleanText(benchmark::State& state) {
  const std::string& html = page_html();
  // Declared outside the loop so that a buffer grown in one iteration is still there for the next.
  std::string out;
  for (auto _ : state) {
    telvane::analysis::clean_text_into(html, out);
    benchmark::DoNotOptimize(out.data());
  }
  count_bytes(state, "BM_CleanText", html);
}
BENCHMARK(BM_CleanText)->Unit(benchmark::kMillisecond);

void BM_FindPhonesPlain(benchmark::State& state) {
  const std::string& text = page_plain();
  std::vector<std::string> found;
  for (auto _ : state) {
    telvane::analysis::find_phones_into(text, found);
    benchmark::DoNotOptimize(found.data());
  }
  // Set once after the loop, so it shows what found held after the last iteration, not a sum over
  // iterations.
  state.counters["numbers"] = static_cast<double>(found.size());
  count_bytes(state, "BM_FindPhonesPlain", text);
}
BENCHMARK(BM_FindPhonesPlain)->Unit(benchmark::kMillisecond);

void BM_FindPhonesHtml(benchmark::State& state) {
  const std::string& html = page_html();
  std::vector<std::string> found;
  for (auto _ : state) {
    telvane::analysis::find_phones_into(html, found);
    benchmark::DoNotOptimize(found.data());
  }
  count_bytes(state, "BM_FindPhonesHtml", html);
}
BENCHMARK(BM_FindPhonesHtml)->Unit(benchmark::kMillisecond);

// A typical page of ~30 KB, cleaned and scanned as the evidence gathering does per page.
void BM_CleanAndFindPerPage(benchmark::State& state) {
  const std::string& page = one_page();
  std::string plain;
  std::vector<std::string> found;
  for (auto _ : state) {
    telvane::analysis::clean_text_into(page, plain);
    telvane::analysis::find_phones_into(plain, found);
    benchmark::DoNotOptimize(found.data());
  }
  // Throughput counts the raw page, not the shorter text that find_phones_into sees, to match
  // BM_FloorPage.
  count_bytes(state, "BM_CleanAndFindPerPage", page);
}
BENCHMARK(BM_CleanAndFindPerPage);

void BM_FindPhonesManyNumbers(benchmark::State& state) {
  const std::string& text = number_text();
  std::vector<std::string> found;
  for (auto _ : state) {
    telvane::analysis::find_phones_into(text, found);
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["numbers"] = static_cast<double>(found.size());
  count_bytes(state, "BM_FindPhonesManyNumbers", text);
}
BENCHMARK(BM_FindPhonesManyNumbers)->Unit(benchmark::kMillisecond);

// Keeps every repetition's time per iteration, for the summary.
class Collecting : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::vector<double>> seconds;

  void ReportRuns(const std::vector<Run>& runs) override {
    // Keeps the usual console table. The loop below then skips the mean, median and deviation rows
    // the library adds for repetitions, which would otherwise count as extra measurements.
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0)
        seconds[r.run_name.function_name].push_back(r.real_accumulated_time /
                                                    static_cast<double>(r.iterations));
  }
};

// Takes a copy, so sorting leaves the collected order alone. The list must not be empty; an even
// count averages the middle two, so {4, 1, 3, 2} gives 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void print_summary(const Collecting& c) {
  fmt::print(
      "\nfloor: one byte-by-byte pass over the same bytes, copying each unless it is an ASCII blank or "
      "control\n");
  fmt::print("{:<26} {:>5} {:>9} {:>11} {:>12} {:>15}\n", "benchmark", "runs", "min MB/s", "median MB/s",
             "floor MB/s", "time / floor");
  for (const auto& [name, floor] : kFloorOf) {
    const auto own = c.seconds.find(name);
    const auto base = c.seconds.find(floor);
    // A filter on the command line may leave out a benchmark or its floor; without both there is
    // no ratio to print.
    if (own == c.seconds.end() || base == c.seconds.end()) continue;
    const double mb = static_cast<double>(bytes_of()[name]) / 1e6;
    // The longest time gives the lowest throughput: for the 4.19 MB page text, 300 MB/s means
    // about 14 ms in the slowest repetition.
    const double slowest = *std::max_element(own->second.begin(), own->second.end());
    const double mid = median(own->second), floor_mid = median(base->second);
    fmt::print("{:<26} {:>5} {:>9.0f} {:>11.0f} {:>12.0f} {:>14.1f}x", name, own->second.size(), mb / slowest,
               mb / mid, mb / floor_mid, mid / floor_mid);
    // Only these three have a goal. A missed one is printed and does not change the exit code.
    if (name == "BM_CleanText" || name == "BM_FindPhonesPlain" || name == "BM_FindPhonesHtml")
      fmt::print("   goal >= {:.0f} MB/s (min): {}", kGoalMBps,
                 mb / slowest >= kGoalMBps ? "met" : "NOT met");
    fmt::print("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  // The default is added only if the caller gave no count of their own. The library gets a pointer
  // into repetitions, so that string has to outlive Initialize.
  if (std::none_of(args.begin(), args.end(),
                   [](const char* a) { return std::string_view(a).starts_with("--benchmark_repetitions"); }))
    args.push_back(repetitions.data());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  // Initialize has taken the flags it knows out of args and lowered n; anything left over is a
  // mistyped option.
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  Collecting reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_summary(reporter);
  return 0;
}
