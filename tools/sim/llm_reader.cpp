/*
 * Answers a contact-lookup prompt by fixed rules, so the same prompt gives the same report.
 * user_text_of takes the user's text from a request body, read_prompt splits such text into the
 * target company and its evidence items, and report_for turns the result into a JSON verdict. That
 * verdict rests on the items that name the company: the best of them supplies the number, and
 * agreement on representative, address or registration number sets the grade. Apart from one
 * compiled pattern nothing is kept between calls.
 */
#include "llm_reader.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace telvane::sim {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Drops ASCII blanks only. The bytes of a Korean character in UTF-8 are all above that range, so
// they pass unchanged.
std::string without_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

std::string digits_of(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

void erase_all(std::string& s, std::string_view what) {
  // Each search starts at the front again, so a mark formed by joining the text around a removed
  // one goes too. The mark must not be empty, or the loop would never end.
  for (std::size_t p; (p = s.find(what)) != std::string::npos;) s.erase(p, what.size());
}

// The name without the corporate marks that lists write in so many ways.
std::string core_name(std::string_view name) {
  // Blanks go first, so a mark written with spaces inside is still found: "주식회사 샘플 12" becomes
  // "샘플12". A name made of marks alone gives an empty core, which report_for treats as naming
  // nothing.
  std::string s = without_spaces(name);
  for (std::string_view mark : {"주식회사", "유한회사", "(주)", "㈜", "(유)", "（주）"}) erase_all(s, mark);
  return s;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The <= keeps the last, possibly empty line: "a\n" gives "a" and "", and an empty text gives
  // one empty line.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// "(12) ..." starts an evidence item.
bool item_start(std::string_view line, std::string_view& rest) {
  if (line.size() < 3 || line[0] != '(') return false;
  std::size_t i = 1;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  // In "(12) 공정위" i stops at 3, and i + 2 skips the bracket and the space after it. "(주)" has no
  // digit, so i stays 1 and the line isn't an item. The min keeps a bare "(12)" from reaching past
  // its end.
  if (i == 1 || i >= line.size() || line[i] != ')') return false;
  rest = line.substr(std::min(line.size(), i + 2));
  return true;
}

std::string after(std::string_view line, std::string_view key) {
  const auto p = line.find(key);
  return p == std::string_view::npos ? std::string() : trim(line.substr(p + key.size()));
}

PromptItem start_item(std::string_view header) {
  PromptItem item;
  if (starts_with(header, "홈페이지 발췌 URL:")) {
    item.kind = ItemKind::page;
    item.url = after(header, "URL:");
  } else if (starts_with(header, "구글 플레이 앱 지원 정보 URL:")) {
    item.kind = ItemKind::play;
    item.url = after(header, "URL:");
  } else if (starts_with(header, "홈페이지 열람 실패")) {
    item.kind = ItemKind::failed;
  } else if (starts_with(header, "네이버 지역 검색:")) {
    item.kind = ItemKind::local;
  } else if (header.find("웹 검색:") != std::string_view::npos) {
    // The phrase may stand anywhere in the header, unlike the prefixes around it. The address of a
    // web item isn't here but on a later line, which read_prompt picks up.
    item.kind = ItemKind::web;
  } else if (starts_with(header, "공정위")) {
    item.kind = ItemKind::publicdata;
  }
  return item;
}

// Whether the few bytes before a number mark it as something other than the company's line.
bool marked_away(std::string_view before) {
  std::string b;
  for (char c : before) b += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!b.empty() && (b.back() == ' ' || b.back() == ':' || b.back() == '\t')) b.pop_back();
  auto ends = [&](std::string_view s) {
    return b.size() >= s.size() && b.compare(b.size() - s.size(), s.size(), s) == 0;
  };
  if (ends("f") || ends("f.") || ends("fax") || ends("팩스") || ends("팩스번호")) return true;
  return b.find("센터 전화") != std::string::npos || b.find("센터전화") != std::string::npos;
}

std::size_t distance(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }
// Added to the distance when a line break lies between name and number. At 1048576 it outweighs
// any distance inside an item shorter than that.
constexpr std::size_t kOtherLine = 1u << 20;

// Positions where the company's core name stands in a text (spaces in the text tolerated only
// where the core has none, which is how lists and sites write names).
std::vector<std::size_t> name_positions(std::string_view text, std::string_view core) {
  std::vector<std::size_t> out;
  // An empty search text would match at every position.
  if (core.empty()) return out;
  for (std::size_t p = text.find(core); p != std::string_view::npos; p = text.find(core, p + 1))
    out.push_back(p);
  return out;
}

struct Choice {
  const PromptItem* item = nullptr;
  std::string number;
};

// A lower value is the better source. Local search results fall under the default and come last,
// though they can still supply a number.
int rank(const PromptItem& item) {
  switch (item.kind) {
    case ItemKind::publicdata:
    case ItemKind::page:
      return 0;
    case ItemKind::play:
      return 1;
    case ItemKind::web:
      return 2;
    default:
      return 9;
  }
}

// Returns the first word ending in 로 or 길, so "서울 강남구 테헤란로 12" gives "테헤란로". A word that is only
// the suffix doesn't count, and an address without such a word gives an empty result, which
// matched_items skips.
std::string road_word(std::string_view address) {
  std::size_t start = 0;
  const std::string a(address);
  while (start < a.size()) {
    std::size_t end = a.find(' ', start);
    if (end == std::string::npos) end = a.size();
    std::string token = a.substr(start, end - start);
    auto ends = [&](std::string_view s) {
      return token.size() > s.size() && token.compare(token.size() - s.size(), s.size(), s) == 0;
    };
    if (ends("로") || ends("길")) return token;
    start = end + 1;
  }
  return {};
}

std::vector<std::string> matched_items(const PromptTarget& t, std::string_view text) {
  std::vector<std::string> out;
  const std::string flat = without_spaces(text);
  const std::string ceo = without_spaces(t.ceo);
  // Sizes are in bytes and a Korean syllable takes three, so 4 asks for at least two syllables. A
  // name masked with * can't be compared and is left out.
  if (ceo.size() >= 4 && ceo.find('*') == std::string::npos && flat.find(ceo) != std::string::npos)
    out.emplace_back("대표자");
  const std::string road = road_word(t.address);
  if (!road.empty() && flat.find(road) != std::string::npos) out.emplace_back("주소");
  // Both sides are reduced to digits, so hyphens don't matter: 123-45-67890 is looked for as
  // 1234567890. Anything but ten digits is ignored.
  const std::string bizno = digits_of(t.bizno);
  if (bizno.size() == 10 && digits_of(text).find(bizno) != std::string::npos)
    out.emplace_back("사업자등록번호");
  return out;
}

const char* where_label(ItemKind kind) {
  switch (kind) {
    case ItemKind::page:
      return "홈페이지 하단·연락처";
    case ItemKind::play:
      return "구글 플레이 앱 지원 정보";
    case ItemKind::publicdata:
      return "공식 등록 정보";
    default:
      return "검색 결과 요약";
  }
}

}  // namespace

ReadPrompt read_prompt(std::string_view user_text) {
  ReadPrompt out;
  // Until the marker line is met, lines fill the target; after it, they belong to evidence items,
  // even if they look like target fields.
  bool in_evidence = false;
  for (const auto& line : split_lines(user_text)) {
    if (!in_evidence) {
      if (line == "[근거 자료]") {
        in_evidence = true;
      } else if (starts_with(line, "상호: ")) {
        // Offsets are bytes: two Korean syllables, a colon and a space make 8, and three syllables
        // make 11.
        out.target.name = trim(line.substr(8));
      } else if (starts_with(line, "대표자: ")) {
        std::string ceo = trim(line.substr(11));
        // Cuts the note after a masked name. The * signs stay, so matched_items will not count
        // such a name.
        if (const auto p = ceo.find(" (가려진 이름:"); p != std::string::npos) ceo.resize(p);
        out.target.ceo = ceo == "(미상)" ? std::string() : ceo;
      } else if (starts_with(line, "주소: ")) {
        std::string a = trim(line.substr(8));
        out.target.address = a == "(미상)" ? std::string() : a;
      } else if (starts_with(line, "사업자등록번호: ")) {
        out.target.bizno = trim(line.substr(std::string_view("사업자등록번호: ").size()));
      }
      continue;
    }
    std::string_view rest;
    if (item_start(line, rest)) {
      out.items.push_back(start_item(rest));
      out.items.back().text = line;
      continue;
    }
    // Lines between the marker and the first item belong to nothing and are dropped.
    if (out.items.empty()) continue;
    PromptItem& item = out.items.back();
    // Line breaks are kept because report_for measures whether a name and a number share a line.
    item.text += '\n';
    item.text += line;
    if (item.kind == ItemKind::web && starts_with(line, "   URL: ")) item.url = trim(line.substr(8));
    if (item.kind == ItemKind::page && starts_with(line, "   제목: ")) item.title = trim(line.substr(11));
  }
  return out;
}

std::vector<WrittenNumber> contact_numbers(std::string_view text) {
  // Two shapes match: a prefix followed by 3 or 4 and then 4 digits, or four digits from 15xx to
  // 19xx followed by four. Separators are required, so a bare run of digits is not a number here.
  // Two are allowed after the prefix, which lets "02) 555-1234" through.
  static const RE2 number(
      R"(((?:02|0[3-6][1-5]|070|050[0-9]?|01[016789])[-. )]{1,2}[0-9]{3,4}[-. ][0-9]{4}|1[5-9][0-9]{2}[-. ][0-9]{4}))");
  std::vector<WrittenNumber> out;
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece found;
  while (RE2::FindAndConsume(&input, number, &found)) {
    // The match points into text itself, so subtracting the pointers gives its byte position.
    const std::size_t pos = static_cast<std::size_t>(found.data() - text.data());
    const std::size_t end = pos + found.size();
    // Rejects a match cut from a longer number: in "102-555-1234" the pattern finds "02-555-1234",
    // but a digit stands before it.
    const bool digit_before = pos > 0 && std::isdigit(static_cast<unsigned char>(text[pos - 1]));
    const bool digit_after = end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]));
    if (digit_before || digit_after) continue;
    // Fifteen bytes hold five Korean syllables, enough for a label such as "팩스번호: " before the
    // number. A syllable cut at the front does no harm, since the fax labels are compared from the
    // end.
    const std::size_t from = pos >= 15 ? pos - 15 : 0;
    if (marked_away(text.substr(from, pos - from))) continue;
    const std::string digits = digits_of(found);
    // Compared as digits, so 02-1234-5678 and 02.1234.5678 are both skipped.
    if (digits == "0212345678" || digits == "0212341234") continue;
    out.push_back({std::string(found), pos});
  }
  return out;
}

void report_for(const ReadPrompt& prompt, nlohmann::json& out) {
  const PromptTarget& t = prompt.target;
  const std::string core = core_name(t.name);

  // Items that name the company, best kinds first.
  std::vector<const PromptItem*> naming;
  for (const auto& item : prompt.items) {
    if (item.kind == ItemKind::failed || item.kind == ItemKind::other) continue;
    if (!core.empty() && without_spaces(item.text).find(core) != std::string::npos) naming.push_back(&item);
  }
  // The stable sort keeps the prompt's order among items of equal rank, so the earlier of two
  // pages is tried first.
  std::stable_sort(naming.begin(), naming.end(),
                   [](const PromptItem* a, const PromptItem* b) { return rank(*a) < rank(*b); });

  Choice phone, mobile;
  for (const PromptItem* item : naming) {
    // The item was chosen with blanks removed, but this searches the text as written. If the name
    // is spaced there, no position is found and the earliest number wins.
    const auto names = name_positions(item->text, core);
    std::size_t best_distance = std::string::npos;
    std::string best;
    for (const auto& n : contact_numbers(item->text)) {
      const bool is_mobile = starts_with(n.text, "010") || starts_with(n.text, "011");
      if (is_mobile) {
        // The first mobile number in rank order is kept, and a mobile number never competes for
        // the phone field.
        if (!mobile.item) mobile = {item, n.text};
        continue;
      }
      // A number on the name's own line comes before any number on another line.
      std::size_t d = names.empty() ? n.pos : std::string::npos;
      for (std::size_t p : names) {
        // They share a line if the first line break after the earlier position isn't before the
        // later one. With the name at 40, a number at 70 on the same line scores 30, while one at
        // 35 on the line above scores 5 + 1048576 and loses.
        const std::size_t lo = std::min(p, n.pos), hi = std::max(p, n.pos);
        const bool same_line = item->text.find('\n', lo) >= hi;
        d = std::min(d, distance(p, n.pos) + (same_line ? 0 : kOtherLine));
      }
      if (d < best_distance) {
        best_distance = d;
        best = n.text;
      }
    }
    // The first item in rank order that has a number settles the phone; later items are read only
    // for a mobile number.
    if (!best.empty() && !phone.item) phone = {item, best};
  }

  // The company's own site: a read page whose title names it.
  std::string homepage;
  const PromptItem* home_item = nullptr;
  for (const PromptItem* item : naming) {
    if (item->kind == ItemKind::page && without_spaces(item->title).find(core) != std::string::npos) {
      homepage = item->url;
      home_item = item;
      break;
    }
  }

  // The item that the grade, reason and evidence address rest on: the one with the phone, else the
  // one with the mobile number, else the company's own page.
  const PromptItem* basis = phone.item ? phone.item : mobile.item ? mobile.item : home_item;
  std::vector<std::string> matched;
  std::string grade = "없음";
  std::string reason = "근거 자료에서 대상 업체를 찾지 못함";
  if (basis) {
    // What agrees is read from the item holding the number and from the company's own site.
    matched = matched_items(
        t, home_item && home_item != basis ? basis->text + "\n" + home_item->text : basis->text);
    // Of representative, address and registration number, two agreeing give 상, one gives 중 and
    // none gives 하.
    grade = matched.size() >= 2 ? "상" : matched.size() == 1 ? "중" : "하";
    reason = std::string(where_label(basis->kind)) + "에 상호와 함께 적힌 연락처";
    if (basis->text.find("입주") != std::string::npos)
      reason = "입주기업 소개 페이지에 적힌 번호 (입주 기관 확인 필요)";
    if (!phone.item && !mobile.item) reason = "홈페이지는 있으나 번호가 적혀 있지 않음";
  } else if (!naming.empty()) {
    grade = "하";
    reason = "상호만 같은 검색 결과뿐";
  }
  nlohmann::json excluded = nlohmann::json::array();
  // Reached both by a basis on which nothing agrees and by naming items without a basis. The
  // number and evidence address stay in the report; the homepage does not.
  if (grade == "하") {
    // Only the name agrees: a namesake, whose site is not the company's.
    homepage.clear();
    excluded.push_back({{"name", core}, {"why", "상호만 같고 주소·대표자가 다름"}});
    reason = "상호만 같은 다른 업체로 보임";
  }

  out = nlohmann::json::object();
  out["matched"] = matched;
  out["match"] = grade;
  out["phone"] = phone.number;
  // A mobile number is dropped when it comes from another, worse source than the phone: with the
  // phone from a play item (1), a mobile number from a web item (2) is left out, but one from a
  // page (0) is kept.
  out["mobile"] =
      mobile.item && (!phone.item || mobile.item == phone.item || rank(*mobile.item) <= rank(*phone.item))
          ? mobile.number
          : std::string();
  out["homepage"] = homepage;
  out["evidence_url"] = basis ? basis->url : std::string();
  out["reason"] = reason;
  out["excluded"] = std::move(excluded);
}

std::string user_text_of(const nlohmann::json& body) {
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return {};
  // The first user message with usable content decides, whether a plain string or a list of
  // blocks, whose text parts are joined with nothing between them. Without one the result is
  // empty.
  for (const auto& m : body["messages"]) {
    if (!m.is_object() || m.value("role", "") != "user" || !m.contains("content")) continue;
    const auto& c = m["content"];
    if (c.is_string()) return c.get<std::string>();
    if (c.is_array()) {
      std::string text;
      for (const auto& block : c)
        if (block.is_object() && block.value("type", "") == "text") text += block.value("text", "");
      return text;
    }
  }
  return {};
}

}  // namespace telvane::sim
