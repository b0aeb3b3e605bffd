#pragma once
// One company of the ledger as the companies table stores it, and the stored status words.
#include <cstdint>
#include <string>
#include <string_view>

#include "store/company_status.h"

namespace telvane::store {

// Company statuses as stored in companies.status.
inline constexpr std::string_view UNFOUND = status_label(CompanyStatus::UNFOUND);
inline constexpr std::string_view PARTIAL = status_label(CompanyStatus::PARTIAL);
inline constexpr std::string_view FOUND = status_label(CompanyStatus::FOUND);
inline constexpr std::string_view REVIEW = status_label(CompanyStatus::REVIEW);
inline constexpr std::string_view EXCLUDED = status_label(CompanyStatus::EXCLUDED);
inline constexpr std::string_view CORP_CHECK = status_label(CompanyStatus::CORP_CHECK);

inline constexpr std::string_view NEVER_DATE = "9999-12-31";  // next_check value meaning never
// From this date on every detail check included a Google search.
inline constexpr std::string_view GOOGLE_START = "2026-10-19";

// One companies row, fields in column order. Columns that may be NULL (last_light,
// last_detail, found_at, updated_at) read as empty text when NULL.
struct Company {
  std::int64_t id = 0;
  std::string name;
  std::string name_norm;
  std::string ceo;
  std::string ceo_norm;
  std::string business;
  std::string address;
  std::string bizno;
  std::string first_seen;
  std::string source_file;
  CompanyStatus status = CompanyStatus::UNFOUND;
  std::string next_check;
  int needs_detail = 0;
  std::string detail_reason;
  std::string last_light;
  std::string last_detail;
  int light_count = 0;
  int detail_count = 0;
  std::string phone;
  std::string mobile;
  std::string homepage;
  std::string email;
  std::string confidence;
  std::string evidence_url;
  std::string note;
  std::string found_at;
  std::string updated_at;
  // Added by upgrades.
  std::string found_bizno;
  std::string biz_state;
  std::string closed_checked;
  std::string last_google;
  std::string kr_checked;
  std::string kr_state;
  std::string mobile_url;
  std::string mobile_seen;
  std::string phone_src;
  std::string mobile_src;
  std::string corp_type;
  std::string corp_reason;
  std::string corpno;
  std::string call_result;
  std::string call_at;
  std::string next_call;
  int dnc = 0;
  std::string dnc_at;
};

// Another company holding a number as its phone or mobile, as the shared-number check reads it.
struct NumberHolder {
  std::string name, name_norm, ceo, ceo_norm;
};

}  // namespace telvane::store
