#pragma once
// Everything gathered for one company's detail check. It travels as JSON to the judging
// server, so keys, value shapes and key order are fixed: web, local, google_n, google_done,
// public, pages.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/page_record.h"
#include "records/public_match.h"
#include "records/search_item.h"

namespace telvane::records {

struct Evidence {
  std::vector<SearchItem> web;              // Naver web, then Google, then Play search results
  std::vector<SearchItem> local;            // Naver local places
  std::optional<int> google_n;              // only when a Google client was active
  std::optional<bool> google_done;          // only when a Google client was active
  std::optional<PublicMatch> public_match;  // JSON key "public"; only when the register matched
  std::vector<PageRecord> pages;            // in fetch order

  bool operator==(const Evidence&) const = default;
};

void to_json(nlohmann::json& j, const Evidence& ev);
void to_json(nlohmann::ordered_json& j, const Evidence& ev);
void from_json(const nlohmann::json& j, Evidence& ev);
void from_json(const nlohmann::ordered_json& j, Evidence& ev);

// Compact JSON text (non-ASCII written as itself), keys in the order above, and its reader.
// The reader throws RecordFormatError (records/judging.h) for text that is not an object.
std::string to_json_text(const Evidence& ev);
Evidence evidence_from_json_text(std::string_view text);

}  // namespace telvane::records
