/*
 * Supplies the texts, choices and input checks behind the re-check panel. period_label and
 * period_days translate between days and labels through the shared PERIODS table, address_error
 * trims both addresses and passes the non-empty ones to is_mail_address, and the last two
 * functions word the info text. No function keeps state, so they can be called in any order.
 */
#include "app/recheck_settings.h"

#include <cstdio>

#include "util/text_util.h"

namespace telvane::app {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string period_label(int days) {
  // Zero is replaced before the search, so it shows as "30일"; 45 matches no entry and becomes
  // "45일".
  if (days == 0) days = 30;
  for (const auto& p : PERIODS)
    if (p.days == days) return p.label;
  return std::to_string(days) + "일";
}

int period_days(std::string_view label) {
  for (const auto& p : PERIODS)
    if (label == p.label) return p.days;
  return 30;
}

std::vector<std::string> daily_times() {
  std::vector<std::string> out;
  // Counts minutes since midnight with both ends included: 360 to 1350 in steps of 30 gives 34
  // entries.
  for (int minutes = 6 * 60; minutes <= 22 * 60 + 30; minutes += 30) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    out.emplace_back(text);
  }
  return out;
}

bool is_hh_mm(std::string_view time) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The size test comes first so that the indexes stay in range. Only the shape counts: "99:99"
  // passes.
  return time.size() == 5 && digit(time[0]) && digit(time[1]) && time[2] == ':' && digit(time[3]) &&
         digit(time[4]);
}

bool is_mail_address(std::string_view address) {
  const auto at = address.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const auto local = address.substr(0, at);
  const auto domain = address.substr(at + 1);
  // The split is at the first '@', so a second one falls into the domain and is refused here.
  for (std::string_view part : {local, domain})
    for (char c : part)
      if (c == '@' || is_space(c)) return false;
  // The domain: one or more characters, a dot, then at least two letters to the end. The
  // characters before the last dot may themselves hold dots.
  const auto dot = domain.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const auto tld = domain.substr(dot + 1);
  if (tld.size() < 2) return false;
  for (char c : tld)
    if (!is_ascii_letter(c)) return false;
  return true;
}

std::string address_error(std::string_view first, std::string_view second) {
  const std::string_view names[] = {"1차", "2차"};
  const std::string_view addresses[] = {util::trim(first), util::trim(second)};
  // A blank address is accepted, and a bad first address hides a bad second one.
  for (int i = 0; i < 2; ++i)
    if (!addresses[i].empty() && !is_mail_address(addresses[i]))
      return std::string(names[i]) + " 메일 주소가 올바르지 않습니다: " + std::string(addresses[i]);
  return {};
}

std::optional<std::string> sender_text(const std::vector<std::string>& notify_channels,
                                       const std::string& notify_from) {
  bool email = false;
  for (const auto& c : notify_channels) email = email || c == "email";
  // A missing email channel wins, even when a sender address is set.
  if (!email)
    return "※ 운영자가 메일 발송을 준비하는 중이라 아직 메일이 가지 않습니다 (설정은 저장해 두셔도 됩니다).";
  if (!notify_from.empty())
    return "알림은 " + notify_from +
           " 에서 보냅니다. 스팸함으로 가지 않도록 이 주소를 메일 주소록(연락처)에 추가해 두세요. 비워 두면 "
           "메일을 보내지 않습니다.";
  return std::nullopt;
}

std::string test_notice_text(const std::map<std::string, ChannelOutcome>& sent) {
  if (sent.empty()) return "보낼 곳이 없습니다";
  std::string text;
  bool any_ok = false;
  for (const auto& [channel, outcome] : sent) {
    if (!text.empty()) text += " / ";
    text += channel + (outcome.ok ? ": ✔ " : ": ✖ ") + outcome.message;
    any_ok = any_ok || outcome.ok;
  }
  // One success is enough for the spam-folder hint, even if other channels failed.
  if (any_ok) text += "  (받은편지함에 없으면 스팸함도 확인하세요)";
  return text;
}

}  // namespace telvane::app
