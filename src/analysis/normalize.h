#pragma once
// The compared forms of names, persons, addresses, telephone numbers and URLs. Every
// comparison between a ledger company and web evidence goes through these, so they fix what
// counts as the same company, person, number or site. All are pure, never throw on ordinary
// input, and read white space, digits and lower case as described in util/utf8.h.
//
// A canonical telephone number is ASCII digits in two or three groups joined by single
// hyphens: 02-123-4567, 031-1234-5678, 010-1234-5678, 0507-1234-5678, 1588-1234.
#include <string>
#include <string_view>
#include <vector>

namespace telvane::analysis {

struct ParsedAddress {
  std::string sido;     // short province name ("서울", "경기", ...), or empty
  std::string sigungu;  // one or two city / county / district tokens joined by one blank
  std::string road;     // one road-name token
  std::string raw;      // the cleaned input
};

// Tags removed, character references decoded, white-space runs collapsed to one blank, trimmed.
// Ill-formed UTF-8 comes out as U+FFFD, so the result is always valid UTF-8.
std::string clean_text(std::string_view text);
std::string clean_text(const char* text);  // nullptr is an absent value: ""
// Same, writing into `out` (cleared first) so a caller in a loop reuses one buffer.
void clean_text_into(std::string_view text, std::string& out);

std::string norm_name(std::string_view name);
std::string norm_person(std::string_view name);

ParsedAddress parse_address(std::string_view address);
// 0-3 points: same district, same road, same building number.
int address_match_score(std::string_view a, std::string_view b);

// Canonical numbers in first-seen order, without duplicates.
std::vector<std::string> find_phones(std::string_view text);
// Same, appending to `out` (which is cleared first).
void find_phones_into(std::string_view text, std::vector<std::string>& out);

bool is_mobile(std::string_view canonical);
// The canonical form of one number as written, or "" (masked, no number, a sample number).
std::string normalize_phone(std::string_view written);
bool is_dummy_phone(std::string_view canonical);
bool is_masked(std::string_view text);  // holds '*' (or its full-width form)

// host (lower case, no www.) + path without trailing slashes + ?query without tracking keys.
std::string norm_url(std::string_view url);
// The host part of norm_url: up to its first '/' (or '?' when there is no path).
std::string domain_of(std::string_view url);

namespace detail {
// The short province name for an address's first token, or "" when it is not in the table.
std::string_view sido_short(std::string_view token) noexcept;
// True for a text of 3+ digits found inside "0123456789" or "9876543210".
bool is_digit_run(std::string_view digits) noexcept;
// Decodes HTML character references (named, decimal, hexadecimal) as browsers do.
void decode_char_refs(std::string_view in, std::string& out);
}  // namespace detail

}  // namespace telvane::analysis
