#pragma once
// What one page fetch returns: a homepage or contact page, or a Google Play app page.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace telvane::records {

struct PageRecord {
  std::string url;            // the URL read (final after redirects), or the one asked for
  bool ok = false;            // an HTML or text page was read
  std::optional<int> status;  // HTTP status; empty when no answer came
  std::string reason;         // why the page was not read; empty on success
  std::string title;
  std::string snippet;   // the excerpt the judge reads
  bool js_only = false;  // looks drawn by scripts
  std::string contact_link;
  std::optional<std::string> meta;  // meta description; present only on success
  std::optional<std::string> text;  // all visible lines; only when asked for and read
  // Google Play app pages carry no `status` or `text` key and have "play": true.
  bool play = false;

  bool operator==(const PageRecord&) const = default;
};

// Keys in the order url, ok, status, reason, title, snippet, js_only, contact_link, meta, text
// (Play pages: no status/text, then play).
void to_json(nlohmann::json& j, const PageRecord& page);
void to_json(nlohmann::ordered_json& j, const PageRecord& page);
void from_json(const nlohmann::json& j, PageRecord& page);
void from_json(const nlohmann::ordered_json& j, PageRecord& page);

}  // namespace telvane::records
