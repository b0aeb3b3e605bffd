/*
 * Turns SQL text and parameters into result rows that no longer depend on the database.
 * LockedReader::execute binds each SqlValue, steps the statement to its end and copies each column
 * into a new SqlValue, so the Rows it returns can be read after the lock is gone. Rows of one
 * result share a single list of column names, and Row finds a value by searching that list. The
 * conversions of SqlValue turn null and unreadable text into empty or zero instead of throwing.
 */
#include "pipeline/locked_reader.h"

#include <charconv>
#include <stdexcept>

#include <SQLiteCpp/Statement.h>
#include <fmt/core.h>
#include <sqlite3.h>

#include "store/db.h"

namespace telvane::pipeline {

namespace {

// The storage class of the value in this row decides the type, not the declared type of the
// column, so one column can yield different alternatives from row to row.
SqlValue column_value(const SQLite::Column& col) {
  switch (col.getType()) {
    case SQLITE_INTEGER:
      return SqlValue(static_cast<long long>(col.getInt64()));
    case SQLITE_FLOAT:
      return SqlValue(col.getDouble());
    case SQLITE_NULL:
      return SqlValue();
    default:  // text and blobs keep their bytes
      return SqlValue(
          std::string(static_cast<const char*>(col.getBlob()), static_cast<std::size_t>(col.getBytes())));
  }
}

// Visits the variant so that the matching bind overload is chosen at compile time; the null
// alternative has no value to pass and uses the overload with the index alone.
void bind_value(SQLite::Statement& q, int index, const SqlValue& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          q.bind(index);
        else
          q.bind(index, x);
      },
      v.value());
}

}  // namespace

std::string SqlValue::text() const {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          return {};
        else if constexpr (std::is_same_v<T, std::string>)
          return x;
        else
          return fmt::format("{}", x);
      },
      value_);
}

std::int64_t SqlValue::integer() const {
  return std::visit(
      [](const auto& x) -> std::int64_t {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          return 0;
        else if constexpr (std::is_same_v<T, std::string>) {
          std::int64_t out = 0;
          auto [ptr, ec] = std::from_chars(x.data(), x.data() + x.size(), out);
          // The whole text must be a number: "42" gives 42, while "42a", " 42" and a value too
          // large for 64 bits give 0.
          return ec == std::errc() && ptr == x.data() + x.size() ? out : 0;
        } else
          return static_cast<std::int64_t>(x);
      },
      value_);
}

double SqlValue::real() const {
  return std::visit(
      [](const auto& x) -> double {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          return 0;
        else if constexpr (std::is_same_v<T, std::string>) {
          try {
            // More lenient than integer(): stod skips leading blanks and stops at the first
            // character that does not fit, so "42a" gives 42 here. Only text without a leading
            // number, or out of range, ends in the catch.
            return std::stod(x);
          } catch (const std::exception&) {
            return 0;
          }
        } else
          return static_cast<double>(x);
      },
      value_);
}

Row::Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<SqlValue> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

bool Row::has(std::string_view column) const {
  for (const auto& c : *columns_)
    if (c == column) return true;
  return false;
}

const SqlValue& Row::operator[](std::string_view column) const {
  // The first match wins, so of two selected columns with the same name only the earlier can be
  // reached by name.
  for (std::size_t i = 0; i < columns_->size(); ++i)
    if ((*columns_)[i] == column) return values_[i];
  throw std::out_of_range(fmt::format("no column '{}' in the result", column));
}

std::optional<Row> Rows::fetchone() const {
  if (rows_.empty()) return std::nullopt;
  return rows_.front();
}

LockedReader::LockedReader(const std::filesystem::path& ledger_path)
    : owned_(std::make_unique<SQLite::Database>(store::connect(ledger_path, true))), db_(owned_.get()) {}

LockedReader::LockedReader(SQLite::Database& connection) : db_(&connection) {}

LockedReader::~LockedReader() = default;

Rows LockedReader::execute(std::string_view sql, const SqlParams& params) {
  // Held until return, so stepping and copying are covered too, and the statement, declared after
  // it, is destroyed before the lock is released.
  std::lock_guard guard(mutex_);
  SQLite::Statement q(*db_, std::string(sql));
  // SQLite numbers its parameters from 1, hence the shift: params[0] goes to index 1.
  for (std::size_t i = 0; i < params.size(); ++i) bind_value(q, static_cast<int>(i + 1), params[i]);
  auto columns = std::make_shared<std::vector<std::string>>();
  const int n = q.getColumnCount();
  columns->reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) columns->emplace_back(q.getColumnName(i));
  std::shared_ptr<const std::vector<std::string>> shared_columns = std::move(columns);

  std::vector<Row> rows;
  while (q.executeStep()) {
    std::vector<SqlValue> values;
    values.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) values.push_back(column_value(q.getColumn(i)));
    rows.emplace_back(shared_columns, std::move(values));
  }
  return Rows(std::move(rows));
}

}  // namespace telvane::pipeline
