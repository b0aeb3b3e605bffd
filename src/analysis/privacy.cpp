/*
 * Decides whether the chosen phone and mobile may be handed out, judging by where each was found,
 * and whether the match grade still holds. provide_rules sends both slots through apply_slot,
 * which asks drop_text for a reason; a reason clears the number and goes into the caller's notes,
 * an empty one leaves the number alone. The grade is examined last, so a phone that has just been
 * cleared can no longer lower it.
 */
#include "analysis/privacy.h"

#include <fmt/core.h>

#include "analysis/evidence_text.h"
#include "analysis/normalize.h"
#include "analysis/source_type.h"
#include "analysis/text_scan.h"
#include "util/utf8.h"

namespace telvane::analysis {

namespace st = source_type;

namespace {

constexpr std::string_view kPrivacyDrop = "개인정보 보호책임자·민원 담당 번호라 제공하지 않음";
constexpr std::string_view kRecruitDrop = "채용 담당 번호라 제공하지 않음";
constexpr std::string_view kPersonalDrop =
    "{}은 회사 홈페이지·구글플레이 개발자 정보에 있을 때만 제공 (출처: {})";
constexpr std::string_view kWidgetDrop =
    "홈페이지 지도·플레이스 위젯 안의 050이라 제공하지 않음 (자동으로 붙은 안심번호일 수 있음)";
constexpr std::string_view kPlayDevDrop = "구글플레이 개발자가 대상 법인과 달라 제공하지 않음";
constexpr std::string_view kPrivacyOnHomepage =
    "홈페이지에 개인정보 보호책임자·민원 담당으로 적힌 번호({}) - 홈페이지 공개 번호라 제공";
constexpr std::string_view kNotPrimary =
    "대표번호 출처가 {}(회사가 직접 공개한 곳이 아님)이라 확인 등급 '중'";
constexpr std::string_view kSafeLabel = "안심번호(050)";
constexpr std::string_view kMobileLabel = "휴대폰(010)";

std::string_view or_unknown(std::string_view src) { return src.empty() ? st::UNKNOWN : src; }

// The drop text for one slot, or "" when the number may be given out.
std::string drop_text(const records::ReducedCompany& company, const records::Evidence& evidence,
                      std::string_view number, std::string_view src, records::MatchGrade match,
                      bool phone_slot) {
  // The duty sources come first because they refuse a number in either slot, whatever its kind or
  // the match grade.
  if (src == st::PRIVACY) return std::string(kPrivacyDrop);
  if (src == st::RECRUIT) return std::string(kRecruitDrop);
  // The mobile slot always counts as personal, the phone slot only for an 050 number. An ordinary
  // 02 line therefore skips this block and is refused below only over a Play developer.
  bool personal = !phone_slot || is_050(number);
  if (personal) {
    // A homepage counts only with a high match, since a weaker one may be another company's site.
    // Google Play is judged by the developer check instead of the grade.
    bool allowed = (src == st::HOMEPAGE && match == records::MatchGrade::high) ||
                   (src == st::PLAY && detail::play_dev_ok(company, evidence, number));
    if (!allowed)
      return fmt::format(fmt::runtime(kPersonalDrop), phone_slot ? kSafeLabel : kMobileLabel,
                         or_unknown(src));
    if (phone_slot && src == st::HOMEPAGE && widget_only(number, evidence)) return std::string(kWidgetDrop);
    return {};
  }
  if (src == st::PLAY && !detail::play_dev_ok(company, evidence, number)) return std::string(kPlayDevDrop);
  return {};
}

void apply_slot(const records::ReducedCompany& company, const records::Evidence& evidence,
                std::string& number, std::string_view src, records::MatchGrade match, bool phone_slot,
                std::vector<std::string>& notes) {
  if (number.empty()) return;
  std::string drop = drop_text(company, evidence, number, src, match, phone_slot);
  if (drop.empty()) {
    // This note only informs: the number stays, because its source is the homepage.
    if (src == st::HOMEPAGE && privacy_label_on_homepage(number, evidence))
      notes.push_back(fmt::format(fmt::runtime(kPrivacyOnHomepage), number));
    return;
  }
  // The note quotes the number, so it has to be built before the clear.
  notes.push_back(fmt::format("{}({})", drop, number));
  number.clear();
}

}  // namespace

bool is_050(std::string_view number) {
  std::string d = digits_of(number);
  // The length test keeps a bare "050" from counting.
  return d.size() > 3 && d.starts_with("050");
}

namespace detail {

bool play_dev_ok(const records::ReducedCompany& company, const records::Evidence& evidence,
                 std::string_view number) {
  // An empty name would be found inside any developer name, so no page could prove anything.
  if (company.name_norm.empty()) return false;
  for (const auto& p : evidence.pages) {
    if (!p.ok || !page_is_play(p)) continue;
    if (number_spans(p.snippet, number).empty()) continue;
    std::string_view dev = page_meta(p);
    if (dev.starts_with("개발자:")) dev = util::trim_space(dev.substr(std::string_view("개발자:").size()));
    // The name may stand in the developer line or in the excerpt that shows the number;
    // containment lets "가나다" match a longer "가나다랩".
    if (contains(norm_name(dev), company.name_norm) || contains(norm_name(p.snippet), company.name_norm))
      return true;
  }
  return false;
}

}  // namespace detail

ProvideResult provide_rules(const records::ReducedCompany& company, const records::Evidence& evidence,
                            std::string phone, std::string mobile, records::MatchGrade match,
                            std::string_view phone_src, std::string_view mobile_src,
                            std::vector<std::string>& notes) {
  apply_slot(company, evidence, phone, phone_src, match, true, notes);
  apply_slot(company, evidence, mobile, mobile_src, match, false, notes);
  // An empty source also lowers the grade and is reported as unknown. Grades other than high pass
  // through unchanged.
  if (!phone.empty() && match == records::MatchGrade::high && phone_src != st::HOMEPAGE &&
      phone_src != st::PLAY && phone_src != st::PUBLIC) {
    match = records::MatchGrade::medium;
    notes.push_back(fmt::format(fmt::runtime(kNotPrimary), or_unknown(phone_src)));
  }
  return {std::move(phone), std::move(mobile), match};
}

}  // namespace telvane::analysis
