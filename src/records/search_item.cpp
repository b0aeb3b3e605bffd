/*
 * Maps a search result to JSON and back, leaving out the optional keys that the item does not
 * have.
 */
#include "records/search_item.h"

#include "records/json_fields.h"

namespace telvane::records {

namespace {

using detail::optional_text;
using detail::text_of;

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
void read(const J& j, SearchItem& item) {
  item = SearchItem{};
  item.title = text_of(j, "title");
  item.link = text_of(j, "link");
  item.description = text_of(j, "description");
  item.category = optional_text(j, "category");
  item.address = optional_text(j, "address");
  item.road_address = optional_text(j, "roadAddress");
  // A missing, null or empty kind keeps the default "web" set by the reset above.
  if (auto kind = text_of(j, "kind"); !kind.empty()) item.kind = kind;
  item.src = optional_text(j, "src");
  // Only a JSON boolean sets this, so null leaves it absent, whereas a null category or src
  // becomes present empty text. An explicit false stays distinct from a missing key.
  if (auto it = j.find("unresolved"); it != j.end() && it->is_boolean())
    item.unresolved = it->template get<bool>();
}

}  // namespace

TELVANE_JSON_MAPPING(SearchItem)

}  // namespace telvane::records
