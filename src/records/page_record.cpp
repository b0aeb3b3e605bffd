/*
 * Maps a fetched page to JSON and back, with a key set that depends on whether it is a Play page.
 */
#include "records/page_record.h"

#include "records/json_fields.h"

namespace telvane::records {

namespace {

using detail::bool_of;
using detail::optional_text;
using detail::text_of;

template <class J>
void write(J& j, const PageRecord& page) {
  j = J::object();
  j["url"] = page.url;
  j["ok"] = page.ok;
  // An ordinary page without an HTTP answer gets a null status, while a Play page gets no key at
  // all. Both read back as an empty optional.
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
void read(const J& j, PageRecord& page) {
  page = PageRecord{};
  page.url = text_of(j, "url");
  page.ok = bool_of(j, "ok");
  if (auto it = j.find("status"); it != j.end() && it->is_number_integer())
    page.status = it->template get<int>();
  page.reason = text_of(j, "reason");
  page.title = text_of(j, "title");
  page.snippet = text_of(j, "snippet");
  page.js_only = bool_of(j, "js_only");
  page.contact_link = text_of(j, "contact_link");
  // A key holding null gives a present but empty text here; only a missing key leaves the optional
  // empty.
  page.meta = optional_text(j, "meta");
  page.text = optional_text(j, "text");
  page.play = bool_of(j, "play");
}

}  // namespace

TELVANE_JSON_MAPPING(PageRecord)

}  // namespace telvane::records
