#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"
#include "services/sqlite_handles.h"

namespace tallyfern::budget_sync {

// One SQL value as a change carries it: NULL, integer, real, text or blob.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<unsigned char>>;

Value value_of(sqlite3_value* value);
// Values as deterministic text, the same on every computer: a row's key in
// the clock and alias tables.
std::string key_text(const std::vector<Value>& values);
std::optional<std::vector<Value>> parse_key_text(std::string_view text);
// "name" with its quotes doubled: a table or column name inside SQL text.
std::string quoted(std::string_view name);

// The host's own statement on a store connection, reusable: bind, step,
// read, reset. Errors carry SQLite's message.
class StoreStatement {
 public:
  static Result<StoreStatement> prepare(sqlite3* db, const std::string& sql);

  StoreStatement& bind(int index, const Value& value);
  StoreStatement& bind_all(const std::vector<Value>& values, int first = 1);
  // SQLITE_ROW, SQLITE_DONE, or an error code (read error() for the message).
  int step();
  Status run();  // steps once and resets; a row or DONE is success
  void reset();

  std::int64_t integer(int column) const { return sqlite3_column_int64(raw(), column); }
  double real(int column) const { return sqlite3_column_double(raw(), column); }
  std::string text(int column) const;
  std::vector<unsigned char> blob(int column) const;
  int columns() const { return sqlite3_column_count(raw()); }
  bool is_null(int column) const { return sqlite3_column_type(raw(), column) == SQLITE_NULL; }
  Value value(int column) const { return value_of(sqlite3_column_value(raw(), column)); }
  std::string error() const { return sqlite3_errmsg(db_); }
  int extended_code() const { return sqlite3_extended_errcode(db_); }

 private:
  StoreStatement(sqlite3* db, SqliteStatement statement) : db_(db), statement_(std::move(statement)) {}
  sqlite3_stmt* raw() const { return statement_.get(); }

  sqlite3* db_;
  SqliteStatement statement_;
};

// Runs sql once with values; for statements whose rows do not matter.
Status run_sql(sqlite3* db, const std::string& sql, const std::vector<Value>& values = {});
// The first column of the first row, or nullopt for no row or NULL.
Result<std::optional<Value>> read_value(sqlite3* db, const std::string& sql, const std::vector<Value>& values = {});
Status exec_sql(sqlite3* db, const char* sql);

}  // namespace tallyfern::budget_sync
