#include "records/page_record.h"

#include <nlohmann/json.hpp>

namespace telvane::records {

namespace {

template <class J>
void write(J& j, const PageRecord& page) {
  j = J::object();
  j["url"] = page.url;
  j["ok"] = page.ok;
  if (!page.play) {
    if (page.status) {
      j["status"] = *page.status;
    } else {
      j["status"] = nullptr;
    }
  }
  j["reason"] = page.reason;
  j["title"] = page.title;
  j["snippet"] = page.snippet;
  j["js_only"] = page.js_only;
  j["contact_link"] = page.contact_link;
  if (page.meta) j["meta"] = *page.meta;
  if (page.text && !page.play) j["text"] = *page.text;
  if (page.play) j["play"] = true;
}

template <class J>
std::string text_of(const J& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (it->is_string()) return it->template get<std::string>();
  return it->dump();
}

template <class J>
bool flag_of(const J& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->template get<bool>();
}

template <class J>
void read(const J& j, PageRecord& page) {
  page = PageRecord{};
  page.url = text_of(j, "url");
  page.ok = flag_of(j, "ok");
  if (auto it = j.find("status"); it != j.end() && it->is_number_integer()) page.status = it->template get<int>();
  page.reason = text_of(j, "reason");
  page.title = text_of(j, "title");
  page.snippet = text_of(j, "snippet");
  page.js_only = flag_of(j, "js_only");
  page.contact_link = text_of(j, "contact_link");
  if (j.contains("meta")) page.meta = text_of(j, "meta");
  if (j.contains("text")) page.text = text_of(j, "text");
  page.play = flag_of(j, "play");
}

}  // namespace

void to_json(nlohmann::json& j, const PageRecord& page) { write(j, page); }
void to_json(nlohmann::ordered_json& j, const PageRecord& page) { write(j, page); }
void from_json(const nlohmann::json& j, PageRecord& page) { read(j, page); }
void from_json(const nlohmann::ordered_json& j, PageRecord& page) { read(j, page); }

}  // namespace telvane::records
