#pragma once
// The fixed site tables of the evidence rules, kept in one place so that a site is added or
// removed in one edit.
#include <span>
#include <string_view>

namespace telvane::analysis::hosts {

// Never opened as a candidate page (matched against the domain and its subdomains).
std::span<const std::string_view> never_fetch();
// Korean news outlets and news-industry sites (domain and subdomains).
std::span<const std::string_view> news();
// The telephone-directory site whose pages rank a little higher as candidates.
inline constexpr std::string_view kPhoneDirectory = "114.co.kr";
// The Google Play store's web host.
inline constexpr std::string_view kPlayHost = "play.google.com";

// Source-type tables: an entry matches when it occurs anywhere inside the host.
std::span<const std::string_view> job_hosts();
std::span<const std::string_view> blog_hosts();
std::span<const std::string_view> directory_hosts();

// True when `domain` is `entry` or a subdomain of it.
bool domain_in(std::string_view domain, std::string_view entry) noexcept;
bool domain_in_any(std::string_view domain, std::span<const std::string_view> table) noexcept;
// True when some entry occurs inside `host`.
bool host_has_any(std::string_view host, std::span<const std::string_view> table) noexcept;

}  // namespace telvane::analysis::hosts
