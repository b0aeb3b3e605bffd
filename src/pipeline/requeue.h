#pragma once
// Putting companies back into the detail queue by hand, outside the light check's rules. None of
// these searches or judges; the next run does the work.
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

namespace telvane::pipeline {

inline constexpr std::string_view REASON_REQUEUE_GOOGLE = "재조회(구글 추가)";
inline constexpr std::string_view REASON_RECHECK_NAMED = "재조회(지정)";
inline constexpr std::string_view REASON_RECHECK_MASKED = "재조회(가려진 대표자)";
inline constexpr std::string_view REASON_REDO = "재조회(규칙 개선)";
inline constexpr std::string_view REDO_MARK = "(재조회로 취소)";

struct RequeueQuery {
  int limit = 0;
  std::string order = "auto";  // "old", "new"; anything else counts as "auto"
  std::string date_from{};     // first_seen on or after it (YYYY-MM-DD text); empty: any
  std::string date_to{};       // first_seen on or before it; empty: any
  std::string list_name{};     // part of the list file name; empty: any
  int min_days = 30;           // days since the last Naver or Google search; 0 or below: none
};

// Raises at most `limit` unfound companies, not queued and not restored by a person, that were
// not searched within min_days of `today`; returns how many. Commits.
int requeue_unfound(SQLite::Database& con, const RequeueQuery& query, std::string_view today);

// Raises every company not excluded whose compared name is one of `names`, whenever it was last
// searched; returns the names that matched none. Commits once.
std::vector<std::string> recheck_names(SQLite::Database& con, const std::vector<std::string>& names);

// Raises at most `limit` unfound companies whose last detail check (on or after `since`; empty:
// any) ended undecided while the representative was masked or filled in only later; how many.
// Commits.
int recheck_masked(SQLite::Database& con, int limit, std::string_view since);

// Undoes the detail verdicts of `date` (YYYY-MM-DD) that no person confirmed: their companies
// lose the contact values and wait for the detail check again, the verdicts are marked as
// cancelled. Returns the number of companies reset. Commits.
int redo_date(SQLite::Database& con, std::string_view date);

// The date forms of the command line: "." and "/" become "-", eight digits become YYYY-MM-DD;
// anything else stays as written.
std::string requeue_date(std::string_view text);
// Eight digits become YYYY-MM-DD; anything else stays as written.
std::string eight_digit_date(std::string_view text);

}  // namespace telvane::pipeline
