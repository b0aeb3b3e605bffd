#pragma once
// The detail check's shared reader: one ledger connection used by every worker thread, behind
// one lock. Each statement runs and is read to its last row while the lock is held, so no
// cursor ever outlives it and a slow worker never holds up the others with an open read.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <SQLiteCpp/Database.h>

namespace telvane::pipeline {

// One bound parameter or one column value. A null is std::monostate.
class SqlValue {
 public:
  using Variant = std::variant<std::monostate, std::int64_t, double, std::string>;

  SqlValue() = default;
  SqlValue(std::nullptr_t) {}
  SqlValue(int v) : value_(static_cast<std::int64_t>(v)) {}
  SqlValue(long v) : value_(static_cast<std::int64_t>(v)) {}
  SqlValue(long long v) : value_(static_cast<std::int64_t>(v)) {}
  SqlValue(double v) : value_(v) {}
  SqlValue(std::string v) : value_(std::move(v)) {}
  SqlValue(std::string_view v) : value_(std::string(v)) {}
  SqlValue(const char* v) : value_(std::string(v ? v : "")) {}

  bool is_null() const { return std::holds_alternative<std::monostate>(value_); }
  // Text of the value: "" for null, decimal digits for numbers.
  std::string text() const;
  // Whole number of the value: 0 for null or text that is not a number.
  std::int64_t integer() const;
  double real() const;
  const Variant& value() const { return value_; }

  bool operator==(const SqlValue&) const = default;

 private:
  Variant value_;
};

using SqlParams = std::vector<SqlValue>;

// One result row, its values addressed by column name.
class Row {
 public:
  Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<SqlValue> values);

  bool has(std::string_view column) const;
  // Throws std::out_of_range naming the column when the statement did not select it.
  const SqlValue& operator[](std::string_view column) const;
  std::string text(std::string_view column) const { return (*this)[column].text(); }
  std::int64_t integer(std::string_view column) const { return (*this)[column].integer(); }
  bool is_null(std::string_view column) const { return (*this)[column].is_null(); }

  const std::vector<std::string>& columns() const { return *columns_; }
  const std::vector<SqlValue>& values() const { return values_; }

 private:
  std::shared_ptr<const std::vector<std::string>> columns_;
  std::vector<SqlValue> values_;
};

// Every row of one statement, already read.
class Rows {
 public:
  Rows() = default;
  explicit Rows(std::vector<Row> rows) : rows_(std::move(rows)) {}

  const std::vector<Row>& fetchall() const { return rows_; }
  // The first row, or nothing.
  std::optional<Row> fetchone() const;

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  auto begin() const { return rows_.begin(); }
  auto end() const { return rows_.end(); }

 private:
  std::vector<Row> rows_;
};

class LockedReader {
 public:
  // Opens its own shared connection to the ledger file.
  explicit LockedReader(const std::filesystem::path& ledger_path);
  // Uses a connection the caller keeps open (one thread only, e.g. a diagnosis or comparison).
  explicit LockedReader(SQLite::Database& connection);
  ~LockedReader();
  LockedReader(const LockedReader&) = delete;
  LockedReader& operator=(const LockedReader&) = delete;

  // Runs one statement with bound parameters and reads all its rows, under the lock.
  Rows execute(std::string_view sql, const SqlParams& params = {});

  // Runs `read` on the connection under the lock; `read` must finish all its statements
  // before it returns (nothing of the connection may escape it).
  template <class Read>
  auto locked(Read&& read) {
    std::lock_guard guard(mutex_);
    return read(*db_);
  }

  // For readers that take the connection and the lock separately (the shared-number check).
  SQLite::Database& connection() { return *db_; }
  std::mutex& mutex() { return mutex_; }

 private:
  std::unique_ptr<SQLite::Database> owned_;
  SQLite::Database* db_ = nullptr;
  std::mutex mutex_;
};

}  // namespace telvane::pipeline
