#pragma once
// Google Play app pages: only the "앱 지원" (app support) section is read, through the page
// fetcher's robots check, host spacing, HTTP client and time-out.
#include <string>
#include <string_view>
#include <vector>

#include "records/page_record.h"
#include "store/config.h"

namespace telvane::sources {

class Fetcher;

inline constexpr std::string_view kPlayHost = "play.google.com";
inline constexpr std::string_view kDefaultPlayBaseUrl = store::DEFAULT_PLAY_BASE_URL;

struct PlayPage {
  std::string title;
  std::string developer;
  std::string support;              // the app-support text
  std::vector<std::string> phones;  // canonical domestic numbers, first order, no repeats
};

// The package id of a Google Play app-detail URL, or "" when the URL is not one. A URL on the
// host of `play_base_url` (the PLAY_BASE_URL setting) counts as a store URL too.
std::string play_app_id(std::string_view url, std::string_view play_base_url = kDefaultPlayBaseUrl);
// The canonical Korean app-detail page of an id on the store at `play_base_url`.
std::string play_canonical_url(std::string_view app_id, std::string_view play_base_url = kDefaultPlayBaseUrl);

records::PageRecord fetch_play(Fetcher& fetcher, const std::string& url,
                               std::string_view play_base_url = kDefaultPlayBaseUrl);

PlayPage parse_play(std::string_view html);

}  // namespace telvane::sources
