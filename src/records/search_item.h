#pragma once
// One search result as the rest of the pipeline sees it, whichever service produced it.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace telvane::records {

struct SearchItem {
  std::string title;
  std::string link;
  std::string description;
  // Local places only.
  std::optional<std::string> category;
  std::optional<std::string> address;
  std::optional<std::string> road_address;  // JSON key "roadAddress"
  std::string kind = "web";                 // "web" or "local"
  // Google results only.
  std::optional<std::string> src;
  std::optional<bool> unresolved;

  bool operator==(const SearchItem&) const = default;
};

void to_json(nlohmann::json& j, const SearchItem& item);
void to_json(nlohmann::ordered_json& j, const SearchItem& item);
void from_json(const nlohmann::json& j, SearchItem& item);
void from_json(const nlohmann::ordered_json& j, SearchItem& item);

}  // namespace telvane::records
