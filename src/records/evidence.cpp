/*
 * Turns an Evidence record into JSON text and back. Writing puts out the three lists even when
 * empty and the optional fields only when set; reading starts from a blank record, so nothing of
 * the old contents survives. Text that is not JSON, or not an object, raises RecordFormatError,
 * while an optional field of the wrong type is left unset.
 */
#include "records/evidence.h"

#include "records/json_fields.h"
#include "records/judging.h"

namespace telvane::records {

namespace {

using detail::list_of;

template <class J>
void write(J& j, const Evidence& ev) {
  j = J::object();
  j["web"] = J::array();
  for (const auto& item : ev.web) j["web"].push_back(J(item));
  j["local"] = J::array();
  for (const auto& item : ev.local) j["local"].push_back(J(item));
  if (ev.google_n) j["google_n"] = *ev.google_n;
  if (ev.google_done) j["google_done"] = *ev.google_done;
  if (ev.public_match) j["public"] = J(*ev.public_match);
  j["pages"] = J::array();
  for (const auto& page : ev.pages) j["pages"].push_back(J(page));
}

template <class J>
void read(const J& j, Evidence& ev) {
  if (!j.is_object()) throw RecordFormatError("evidence: not a JSON object");
  ev = Evidence{};
  ev.web = list_of<SearchItem>(j, "web");
  ev.local = list_of<SearchItem>(j, "local");
  if (auto it = j.find("google_n"); it != j.end() && it->is_number_integer())
    ev.google_n = it->template get<int>();
  if (auto it = j.find("google_done"); it != j.end() && it->is_boolean())
    ev.google_done = it->template get<bool>();
  if (auto it = j.find("public"); it != j.end() && it->is_object())
    ev.public_match = it->template get<PublicMatch>();
  ev.pages = list_of<PageRecord>(j, "pages");
}

}  // namespace

TELVANE_JSON_MAPPING(Evidence)

std::string to_json_text(const Evidence& ev) {
  // The ordered type keeps keys in the order write() adds them, web first and pages last.
  nlohmann::ordered_json j;
  write(j, ev);
  return detail::compact_text(j);
}

Evidence evidence_from_json_text(std::string_view text) {
  // With exceptions switched off, bad text gives a discarded value, which the next line turns into
  // the record's own error.
  auto j = nlohmann::ordered_json::parse(text, nullptr, false);
  if (j.is_discarded()) throw RecordFormatError("evidence: not JSON");
  Evidence ev;
  read(j, ev);
  return ev;
}

}  // namespace telvane::records
