#include "records/search_item.h"

#include <nlohmann/json.hpp>

namespace telvane::records {

namespace {

template <class J>
void write(J& j, const SearchItem& item) {
  j = J::object();
  j["title"] = item.title;
  j["link"] = item.link;
  j["description"] = item.description;
  if (item.category) j["category"] = *item.category;
  if (item.address) j["address"] = *item.address;
  if (item.road_address) j["roadAddress"] = *item.road_address;
  j["kind"] = item.kind;
  if (item.src) j["src"] = *item.src;
  if (item.unresolved) j["unresolved"] = *item.unresolved;
}

template <class J>
std::string text_of(const J& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (it->is_string()) return it->template get<std::string>();
  return it->dump();
}

template <class J>
std::optional<std::string> optional_text(const J& j, const char* key) {
  if (!j.contains(key)) return std::nullopt;
  return text_of(j, key);
}

template <class J>
void read(const J& j, SearchItem& item) {
  item = SearchItem{};
  item.title = text_of(j, "title");
  item.link = text_of(j, "link");
  item.description = text_of(j, "description");
  item.category = optional_text(j, "category");
  item.address = optional_text(j, "address");
  item.road_address = optional_text(j, "roadAddress");
  if (auto kind = text_of(j, "kind"); !kind.empty()) item.kind = kind;
  item.src = optional_text(j, "src");
  if (auto it = j.find("unresolved"); it != j.end() && it->is_boolean()) item.unresolved = it->template get<bool>();
}

}  // namespace

void to_json(nlohmann::json& j, const SearchItem& item) { write(j, item); }
void to_json(nlohmann::ordered_json& j, const SearchItem& item) { write(j, item); }
void from_json(const nlohmann::json& j, SearchItem& item) { read(j, item); }
void from_json(const nlohmann::ordered_json& j, SearchItem& item) { read(j, item); }

}  // namespace telvane::records
