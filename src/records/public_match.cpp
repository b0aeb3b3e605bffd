/*
 * Maps a register match to JSON and back, with the confidence carried as its Korean word.
 */
#include "records/public_match.h"

#include "records/json_fields.h"

namespace telvane::records {

namespace {

using detail::text_of;

template <class J>
void write(J& j, const PublicMatch& m) {
  j = J::object();
  j["confidence"] = grade_word(m.confidence);
  j["phone"] = m.phone;
  j["email"] = m.email;
  j["homepage"] = m.homepage;
  j["bizno"] = m.bizno;
  j["address"] = m.address;
  j["note"] = m.note;
  j["reason"] = m.reason;
}

// There is no reset, because every field is assigned below; a new field must be added here or a
// reused m keeps its old value.
template <class J>
void read(const J& j, PublicMatch& m) {
  m.confidence = grade_of_word(text_of(j, "confidence")).value_or(MatchGrade::none);
  m.phone = text_of(j, "phone");
  m.email = text_of(j, "email");
  m.homepage = text_of(j, "homepage");
  m.bizno = text_of(j, "bizno");
  m.address = text_of(j, "address");
  m.note = text_of(j, "note");
  m.reason = text_of(j, "reason");
}

}  // namespace

TELVANE_JSON_MAPPING(PublicMatch)

}  // namespace telvane::records
