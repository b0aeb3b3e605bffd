#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

namespace telvane::store {

// Every company of a status with its stored numbers, read from the numbers index alone; the
// views hold only during the call.
void for_each_numbers_of_status(
    SQLite::Database& con, std::string_view status,
    const std::function<void(std::int64_t id, std::string_view phone, std::string_view mobile)>& take);

// A company of `status` whose newest finding of verdict `status` came from `source` without a
// number, with that finding's reason: the reviews the review settings can send back.
struct NumberlessReview {
  std::int64_t company_id = 0;
  std::string reason;
};
std::vector<NumberlessReview> numberless_reviews(SQLite::Database& con, std::string_view status,
                                                 std::string_view source);

}  // namespace telvane::store
