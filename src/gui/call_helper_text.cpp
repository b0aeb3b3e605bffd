/*
 * Turns a company's card, one of its numbers or the outcome of a save into the Korean text shown
 * to the user, and checks the shape of dates and web addresses. The functions keep no state and
 * touch neither widgets nor the ledger, so they can be called in any order. Several fields fall
 * back to a dash or a fixed word when empty, which keeps a line's layout steady for sparse data.
 */
#include "gui/call_helper_text.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "util/text_util.h"

namespace telvane::gui::call_helper_text {
namespace {

// The result views `s` itself, so it must be used while that string lives; the callers here
// consume it inside one format call.
std::string_view or_dash(std::string_view s) { return s.empty() ? std::string_view("-") : s; }

}  // namespace

std::string info(const calls::Card& card) {
  std::string first = card.ceo.empty() ? std::string() : fmt::format("대표 {} · ", card.ceo);
  first += card.business;
  return fmt::format("{}\n{}\n홈페이지: {}", first, card.address, or_dash(card.homepage));
}

std::string number_label(const calls::CardNumber& n) {
  std::string label = fmt::format("{} {}", n.kind, n.number);
  if (n.number.starts_with("050")) label += " (안심번호)";
  label += fmt::format("  ·  출처: {}  ·  신뢰도 {}  ·  확인일 {}", n.src.empty() ? "미분류" : n.src,
                       or_dash(n.confidence), or_dash(n.seen));
  return label;
}

// Takes the first five entries as they stand: the newest-first order must already be in
// `card.calls`.
std::string history(const calls::Card& card) {
  if (card.calls.empty()) return "통화 기록 없음";
  std::string text = "통화 기록: ";
  const std::size_t n = std::min<std::size_t>(5, card.calls.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& c = card.calls[i];
    if (i) text += " / ";
    text += fmt::format("{} {}", c.called_at, c.result);
    if (!c.memo.empty()) text += fmt::format(" - {}", c.memo);
  }
  return text;
}

std::string evidence(const calls::CardNumber& n) {
  return fmt::format("번호가 나온 곳: {}\n번호가 나온 부분: {}", or_dash(n.url), or_dash(n.snippet));
}

// The pointer leads into `card.numbers` and dangles once the card is replaced or that list
// changes. A choice left over from another card matches nothing and falls back to the first
// number.
const calls::CardNumber* chosen_entry(const calls::Card& card, std::string_view chosen) {
  for (const auto& n : card.numbers)
    if (n.number == chosen) return &n;
  return card.numbers.empty() ? nullptr : &card.numbers.front();
}

// Blanks around the date are ignored here, but the caller's string still holds them. "2024-13-99"
// passes, while "2024-1-05" fails with nine characters.
bool is_date_shape(std::string_view date) {
  date = util::trim(date);
  if (date.size() != 10) return false;
  for (std::size_t i = 0; i < date.size(); ++i) {
    const bool hyphen = i == 4 || i == 7;
    // The cast matters for non-ASCII input: isdigit is undefined for a negative char.
    if (hyphen ? date[i] != '-' : !std::isdigit(static_cast<unsigned char>(date[i]))) return false;
  }
  return true;
}

std::string web_address(std::string_view url) {
  // Without a line break `end` is npos, and substr then takes the whole text.
  const std::size_t end = url.find_first_of("\r\n");
  std::string first(util::trim(url.substr(0, end)));
  std::string lower = first;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view scheme : {"http://", "https://"})
    if (lower.starts_with(scheme) && lower.size() > scheme.size()) return first;
  return {};
}

std::string feedback_question(std::string_view kind) {
  return fmt::format(
      "'{}' 번호를 판단 서버에 오판으로 신고할까요?\n\n"
      "보내는 것: 판단 규칙 버전 · 오판 유형 · 번호가 나온 곳의 유형 · 신뢰도\n"
      "보내지 않는 것: 상호 · 전화번호 · URL\n\n"
      "신고가 모이면 판단 규칙을 고치는 데 씁니다.\n"
      "(묻지 않게 하려면 설정 파일의 FEEDBACK을 always 또는 never로)",
      kind);
}

std::string report_question(std::string_view name, std::string_view number, std::string_view kind) {
  return fmt::format(
      "{} {}\n\n'{}' 번호로 신고할까요?\n"
      "이 번호는 장부에서 지우고, 다시 찾아도 저장하지 않습니다.\n"
      "판단 서버에는 규칙 버전·오판 유형·출처 유형·신뢰도만 보냅니다 (상호·번호·URL 없음).",
      name, number, kind);
}

std::string refusal_question(std::string_view name) {
  return fmt::format(
      "{}을(를) 연락 거부로 표시할까요?\n\n"
      "번호를 장부에서 지우고 결과 파일·내보내기·다음 조회에서 모두 제외합니다.",
      name);
}

std::string report_menu_label(std::string_view kind, std::string_view help) {
  return fmt::format("{} - {}", kind, help);
}

std::string save_message(std::string_view name, std::string_view result,
                         const std::vector<std::string>& removed, bool reported) {
  std::string additions;
  if (!removed.empty())
    additions += fmt::format(" · 지운 번호: {} (다시 찾아도 저장하지 않음)", fmt::join(removed, ", "));
  if (reported) additions += " · 오판 신고";
  return fmt::format("저장: {} - {}{}", name, result, additions);
}

std::string_view flush_message(const FlushSummary& counts) {
  // A single failure outweighs any successes: sent 3 and failed 1 still gives the retry message.
  if (counts.failed > 0) return "오판 신고를 지금 보내지 못했습니다 (다음 조회 때 다시 보냅니다).";
  if (counts.local > 0) return "이 PC에서 판단하는 방식이라 오판 신고는 이 PC에만 기록했습니다.";
  return "오판 신고를 보냈습니다. 고맙습니다.";
}

}  // namespace telvane::gui::call_helper_text
