#pragma once
// Where a number was published: the eleven source labels stored beside every number, the
// reading of the heading in front of a number, and the classification of one number
// against an evidence record.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "records/evidence.h"

namespace telvane::analysis {

namespace source_type {
inline constexpr std::string_view HOMEPAGE = "홈페이지";
inline constexpr std::string_view PLAY = "구글플레이";
inline constexpr std::string_view PRIVACY = "개인정보책임자";
inline constexpr std::string_view RECRUIT = "채용공고";
inline constexpr std::string_view BLOG = "블로그";
inline constexpr std::string_view CORPINFO = "기업정보사이트";
inline constexpr std::string_view SEARCH = "검색결과";
inline constexpr std::string_view OTHER = "기타사이트";
inline constexpr std::string_view PUBLIC = "공공데이터";
inline constexpr std::string_view MANUAL = "사람확인";
inline constexpr std::string_view UNKNOWN = "미분류";
// Every label in its fixed order.
inline constexpr std::array<std::string_view, 11> ALL = {HOMEPAGE, PLAY,  PRIVACY, RECRUIT, BLOG,   CORPINFO,
                                                         SEARCH,   OTHER, PUBLIC,  MANUAL,  UNKNOWN};
// Heading reader's answer for a representative-contact heading; never stored.
inline constexpr std::string_view REP = "rep";
}  // namespace source_type

// Lower-case host of a URL without a leading "www." ("http://" assumed when no scheme); "" when
// it has none.
std::string url_host(std::string_view url);

// A label from the URL alone (Play, job, blog, directory, the company's own site), or "".
std::string_view type_of_url(std::string_view url, std::string_view homepage);

// Start offsets (bytes) of every appearance of the number in the text.
std::vector<std::size_t> number_spans(std::string_view text, std::string_view number);

// PRIVACY, REP or "" from the headings in front of the number's appearances.
std::string_view label_of(std::string_view text, std::string_view number);

// One label for a canonical number; "" only for an empty number. `evidence` may be null.
std::string_view classify(std::string_view number, const records::Evidence* evidence,
                          std::string_view evidence_url, std::string_view homepage);

// A label for a number stored before source types existed.
std::string_view guess_saved(std::string_view url, std::string_view homepage, std::string_view reason,
                             std::string_view source);

// True when every appearance of the number on a read, non-Play page sits next to a map or
// booking widget (and there is at least one).
bool widget_only(std::string_view number, const records::Evidence& evidence);

// True when some read, non-Play page shows the number under a privacy-officer heading.
bool privacy_label_on_homepage(std::string_view number, const records::Evidence& evidence);

}  // namespace telvane::analysis
