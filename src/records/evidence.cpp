#include "records/evidence.h"

#include <nlohmann/json.hpp>

#include "records/judging.h"

namespace telvane::records {

namespace {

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

template <class T, class J>
std::vector<T> list_of(const J& j, const char* key) {
  std::vector<T> out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  out.reserve(it->size());
  for (const auto& e : *it) {
    if (!e.is_object()) continue;
    out.push_back(e.template get<T>());
  }
  return out;
}

template <class J>
void read(const J& j, Evidence& ev) {
  if (!j.is_object()) throw RecordFormatError("evidence: not a JSON object");
  ev = Evidence{};
  ev.web = list_of<SearchItem>(j, "web");
  ev.local = list_of<SearchItem>(j, "local");
  if (auto it = j.find("google_n"); it != j.end() && it->is_number_integer()) ev.google_n = it->template get<int>();
  if (auto it = j.find("google_done"); it != j.end() && it->is_boolean()) ev.google_done = it->template get<bool>();
  if (auto it = j.find("public"); it != j.end() && it->is_object()) ev.public_match = it->template get<PublicMatch>();
  ev.pages = list_of<PageRecord>(j, "pages");
}

}  // namespace

void to_json(nlohmann::json& j, const Evidence& ev) { write(j, ev); }
void to_json(nlohmann::ordered_json& j, const Evidence& ev) { write(j, ev); }
void from_json(const nlohmann::json& j, Evidence& ev) { read(j, ev); }
void from_json(const nlohmann::ordered_json& j, Evidence& ev) { read(j, ev); }

std::string to_json_text(const Evidence& ev) {
  nlohmann::ordered_json j;
  write(j, ev);
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Evidence evidence_from_json_text(std::string_view text) {
  auto j = nlohmann::ordered_json::parse(text, nullptr, false);
  if (j.is_discarded()) throw RecordFormatError("evidence: not JSON");
  Evidence ev;
  read(j, ev);
  return ev;
}

}  // namespace telvane::records
