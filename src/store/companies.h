#pragma once
// Named queries of the companies table: the reads the stages choose their companies with, and
// every update they make to a company row. Nothing here decides anything; callers pass the
// values to store.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "store/company.h"

namespace telvane::store {

// ---- Reading

// The company row with this id, if there is one.
std::optional<Company> read_company(SQLite::Database& con, std::int64_t id);

// Every company of this name (normalised), by id.
std::vector<Company> companies_named(SQLite::Database& con, std::string_view name_norm);

// Every company with this status, in row order.
std::vector<Company> companies_with_status(SQLite::Database& con, CompanyStatus status);

// Due for the light check on `run_date`: next_check reached, not excluded nor waiting for a
// corporation check, not queued, and neither checked after `cutoff`; oldest next_check first,
// then newest first_seen; at most `limit`.
std::vector<Company> due_for_light(SQLite::Database& con, std::string_view run_date, std::string_view cutoff,
                                   int limit);

// The detail queue (needs_detail, not excluded nor waiting for a corporation check): its size,
// and its first `limit` companies — those queued for `new_reason` first, then newest first_seen,
// then highest id.
int detail_queue_size(SQLite::Database& con);
std::vector<Company> detail_queue(SQLite::Database& con, int limit, std::string_view new_reason);

// At most five companies other than `except_id` holding `number` as phone or mobile, lowest id
// first; none for an empty number.
std::vector<NumberHolder> number_holders(SQLite::Database& con, std::int64_t except_id,
                                         std::string_view number);

// Companies waiting for a corporation check that a list touched on `date`, by list file, name
// and id. Only id, name, ceo, address, corp_reason and source_file are read.
std::vector<Company> corp_checks_of(SQLite::Database& con, std::string_view date);

// Every company not marked do-not-call that has a phone or a mobile, by name and id.
void for_each_callable(SQLite::Database& con, const std::function<void(const Company&)>& take);

// The companies a caller's list shows: FOUND or PARTIAL with a number, not do-not-call.
enum class CallView { uncalled, call_back_due, no_answer, called, all };
// `day` is the date a call-back is due by; `name_filter` a part of the name (empty: any).
// At most 2000, call-backs first by date, then the newest finds, then by name. Only id, name,
// phone, mobile, phone_src, mobile_src, call_result, next_call and found_at are read.
std::vector<Company> call_list_companies(SQLite::Database& con, CallView view, std::string_view day,
                                         std::string_view name_filter);

// ---- Updating one company

void set_next_check(SQLite::Database& con, std::int64_t id, std::string_view next_check);
void set_last_google(SQLite::Database& con, std::int64_t id, std::string_view date);
void set_status(SQLite::Database& con, std::int64_t id, CompanyStatus status);
void set_found_bizno(SQLite::Database& con, std::int64_t id, std::string_view bizno);

// Out of the detail queue after a detail check on `run_date` (counted, dated).
void close_detail_entry(SQLite::Database& con, std::int64_t id, std::string_view run_date);

// Into the detail queue for `reason` unless already queued; whether it was put in.
bool queue_for_detail(SQLite::Database& con, std::int64_t id, std::string_view reason);

// A light check done on `run_date` (counted, dated, next check set).
void record_light_check(SQLite::Database& con, std::int64_t id, std::string_view run_date,
                        std::string_view next_check);

// The values a verdict stores, every one written as given.
struct StoredValues {
  std::string phone, mobile, homepage, confidence, evidence_url;
  CompanyStatus status = CompanyStatus::UNFOUND;
  std::optional<std::string> found_at;  // nothing: NULL
  std::string note, updated_at, next_check, phone_src, mobile_src;
};
void store_values(SQLite::Database& con, std::int64_t id, const StoredValues& values);

// A REVIEW status with its next check, updated on `date`.
void set_review(SQLite::Database& con, std::int64_t id, std::string_view next_check, std::string_view date);

// The representative and its note. False, with nothing changed, when another row already holds
// this company with that representative.
bool set_representative(SQLite::Database& con, std::int64_t id, std::string_view ceo,
                        std::string_view ceo_norm, std::string_view note);

// Excluded for good (never checked again, out of the queue) with a business state and note.
void exclude_closed(SQLite::Database& con, std::int64_t id, std::string_view biz_state, std::string_view note,
                    std::string_view date);

// New numbers and status, and back into the detail queue for `reason`.
void requeue_with_numbers(SQLite::Database& con, std::int64_t id, std::string_view phone,
                          std::string_view mobile, CompanyStatus status, std::string_view reason);

// Numbers gone: the status and next check to go with it; the confidence and call-back go too.
void drop_contact_status(SQLite::Database& con, std::int64_t id, CompanyStatus status,
                         std::string_view next_check);
// The numbers as given; a source goes with its number only where `clear_*_src` says so.
void set_numbers(SQLite::Database& con, std::int64_t id, std::string_view phone, std::string_view mobile,
                 bool clear_phone_src, bool clear_mobile_src);

// The latest call on the company row.
void set_call_result(SQLite::Database& con, std::int64_t id, std::string_view result,
                     std::string_view called_at, std::string_view next_call, std::string_view date);
// Do-not-call from `date`: numbers gone, excluded for good, out of the queue, with a note.
void mark_do_not_call(SQLite::Database& con, std::int64_t id, std::string_view date, std::string_view note);

// The list import's statements: store/list_import.h.

}  // namespace telvane::store
