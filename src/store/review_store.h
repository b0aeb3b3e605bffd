#pragma once
// Ledger queries of the review application: finding the company a workbook row names, the
// numbers and sources a person's confirmation draws on, and the status changes of decisions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Database.h>

#include "store/db.h"

namespace telvane::store::review {

// The company with this normalized name and representative (the pair is unique).
std::optional<Company> company_by_name_ceo(SQLite::Database& con, std::string_view name_norm,
                                           std::string_view ceo_norm);

// Whether the company has a call row with exactly this result, memo and source.
bool has_call(SQLite::Database& con, std::int64_t company_id, std::string_view result, std::string_view memo,
              std::string_view source);

// Moves the company's report of this number from one sending state to another; whether one moved.
bool move_report_state(SQLite::Database& con, std::int64_t company_id, std::string_view number, int from,
                       int to);

struct FindingNumbers {
  std::string phone;
  std::string mobile;
};

// The numbers of the company's newest finding with this verdict that holds a phone or a mobile.
std::optional<FindingNumbers> newest_numbers_with_verdict(SQLite::Database& con, std::int64_t company_id,
                                                          std::string_view verdict);

// The source type of the newest finding of the company whose phone (or mobile) column holds the
// number with a source; empty when there is none.
std::string newest_source_of(SQLite::Database& con, std::int64_t company_id, std::string_view number,
                             bool mobile_column);

// A confirmed corporation: checked in detail by the next run.
void set_confirmed_corporation(SQLite::Database& con, std::int64_t company_id, std::string_view corp_type,
                               std::string_view corp_reason, std::string_view detail_reason,
                               std::string_view run_date);

// Excluded for good; `corp_type` empty keeps the stored one.
void set_excluded(SQLite::Database& con, std::int64_t company_id, std::string_view corp_type,
                  std::string_view run_date);

// Back from a closure marking a person overruled: queued for detail with the given reason.
void set_restored(SQLite::Database& con, std::int64_t company_id, CompanyStatus status,
                  std::string_view biz_state, std::string_view next_check, std::string_view detail_reason,
                  std::string_view run_date);

void set_status(SQLite::Database& con, std::int64_t company_id, CompanyStatus status,
                std::string_view run_date);

void set_status_and_next_check(SQLite::Database& con, std::int64_t company_id, CompanyStatus status,
                               std::string_view next_check);

}  // namespace telvane::store::review
