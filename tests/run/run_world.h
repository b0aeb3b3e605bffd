#pragma once
// Shared pieces of the run tests: a ledger with companies in it and the process clock
// replaced by a fake set to a fixed local time.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>

#include "kit/ledger_rows.h"
#include "store/db.h"
#include "util/clock.h"

namespace telvane::testing_run {

inline constexpr const char* kRunDate = "2026-11-02";

// Installs a fake clock at 10:00:00 of kRunDate as the process clock while it lives.
class FakeTime {
 public:
  FakeTime();
  ~FakeTime();
  util::FakeClock& clock() { return *clock_; }

 private:
  std::shared_ptr<util::FakeClock> clock_;
};

using Fields = kit::Fields;

// Inserts a company: `name` is required; compared forms are derived, first_seen defaults to
// 2026-01-01, next_check to kRunDate. Other columns by name.
std::int64_t add_company(SQLite::Database& con, const std::string& name, Fields fields = {});
store::Company read_company(SQLite::Database& con, std::int64_t id);
// A single value of one query with one integer parameter (or none).
std::string scalar(SQLite::Database& con, const std::string& sql);

}  // namespace telvane::testing_run
