#pragma once
// A company found in the public register of mail-order businesses.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "records/match_grade.h"

namespace telvane::records {

struct PublicMatch {
  MatchGrade confidence = MatchGrade::none;  // a match is high or medium
  std::string phone;
  std::string email;  // always empty: e-mail addresses are not kept
  std::string homepage;
  std::string bizno;
  std::string address;
  std::string note;
  std::string reason;

  bool operator==(const PublicMatch&) const = default;
};

void to_json(nlohmann::json& j, const PublicMatch& m);
void to_json(nlohmann::ordered_json& j, const PublicMatch& m);
void from_json(const nlohmann::json& j, PublicMatch& m);
void from_json(const nlohmann::ordered_json& j, PublicMatch& m);

}  // namespace telvane::records
