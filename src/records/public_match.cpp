#include "records/public_match.h"

#include <nlohmann/json.hpp>

namespace telvane::records {

namespace {

template <class J>
void write(J& j, const PublicMatch& m) {
  j = J::object();
  j["confidence"] = m.confidence;
  j["phone"] = m.phone;
  j["email"] = m.email;
  j["homepage"] = m.homepage;
  j["bizno"] = m.bizno;
  j["address"] = m.address;
  j["note"] = m.note;
  j["reason"] = m.reason;
}

template <class J>
std::string text_of(const J& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (it->is_string()) return it->template get<std::string>();
  return it->dump();
}

template <class J>
void read(const J& j, PublicMatch& m) {
  m.confidence = text_of(j, "confidence");
  m.phone = text_of(j, "phone");
  m.email = text_of(j, "email");
  m.homepage = text_of(j, "homepage");
  m.bizno = text_of(j, "bizno");
  m.address = text_of(j, "address");
  m.note = text_of(j, "note");
  m.reason = text_of(j, "reason");
}

}  // namespace

void to_json(nlohmann::json& j, const PublicMatch& m) { write(j, m); }
void to_json(nlohmann::ordered_json& j, const PublicMatch& m) { write(j, m); }
void from_json(const nlohmann::json& j, PublicMatch& m) { read(j, m); }
void from_json(const nlohmann::ordered_json& j, PublicMatch& m) { read(j, m); }

}  // namespace telvane::records
