#include "services/sql_statement.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "services/sql_guard.h"
#include "services/sqlite_handles.h"

namespace tallyfern::sql {
namespace {

using nlohmann::json;

// Looks at the whole list up front, so a bad value in last place is refused before the SQL has any
// effect. The length limit exists because prepare_next hands the text size to SQLite as an int.
// Null counts as an empty list.
Status check_values(std::string_view sql, const json& values) {
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return Error{"SQL text too long"};
  if (values.is_null()) return {};
  if (!values.is_array()) return Error{"bound values must be an array"};
  for (std::size_t i = 0; i < values.size(); ++i) {
    const json& value = values[i];
    if (!value.is_null() && !value.is_boolean() && !value.is_number() && !value.is_string()) {
      return Error{"cannot bind value " + std::to_string(i) +
                   ": only numbers, strings, booleans and null can be bound"};
    }
  }
  return {};
}

// A double that holds a whole number inside the int64 range.
bool is_integral(double number) {
  // 2^63 is exact as a double but 2^63 - 1 is not, so the upper bound is exclusive. -2^63 is
  // itself a valid int64, so the lower bound is inclusive.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  return std::isfinite(number) && std::trunc(number) == number && number >= -kLimit && number < kLimit;
}

int bind_value(sqlite3_stmt* statement, int index, const json& value) {
  switch (value.type()) {
    case json::value_t::boolean:
      return sqlite3_bind_int(statement, index, value.get<bool>() ? 1 : 0);
    case json::value_t::number_integer:
      return sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
    case json::value_t::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      // Numbers up to 2^63 - 1 stay exact as INTEGER. From 2^63 on they would turn negative in the
      // cast, so they go in as REAL and may lose their low digits.
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(number));
      }
      return sqlite3_bind_double(statement, index, static_cast<double>(number));
    }
    case json::value_t::number_float: {
      // Page numbers are all doubles; whole ones are meant as INTEGER.
      auto number = value.get<double>();
      // 3.0 binds as INTEGER 3, while 2.5 and 1e300 stay REAL. The range test must come first,
      // since casting a double outside the int64 range is undefined.
      if (is_integral(number)) return sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(number));
      return sqlite3_bind_double(statement, index, number);
    }
    case json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the binding does not
      // depend on the JSON value staying alive. The explicit length keeps text that contains a NUL
      // byte whole.
      return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default:
      return sqlite3_bind_null(statement, index);
  }
}

Status bind_values(sqlite3* db, sqlite3_stmt* statement, const json& values) {
  if (!values.is_array()) return {};
  for (std::size_t i = 0; i < values.size(); ++i) {
    // SQLite numbers parameters from 1, so values[0] goes to parameter 1.
    if (bind_value(statement, static_cast<int>(i) + 1, values[i]) != SQLITE_OK) return Error{sqlite3_errmsg(db)};
  }
  return {};
}

// Prepares the next statement of text and moves text past it. Empty
// statements (a lone ";", comments) are skipped; a null statement means the
// text held nothing more to run.
Result<SqliteStatement> prepare_next(sqlite3* db, std::string_view& text) {
  // With "SELECT 1; -- end", the first call returns the SELECT and leaves " -- end". The second
  // call gets a null statement for the comment, runs out of text and returns the null statement
  // below.
  while (!text.empty()) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int code;
    {
      // Lives for the prepare call alone and is gone before the statement is stepped.
      PreparingPageSql preparing;
      code = sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &raw, &tail);
    }
    // Owned before the code is checked, so that every return below finalizes it.
    SqliteStatement statement(raw);
    if (code != SQLITE_OK) return Error{sqlite3_errmsg(db)};
    auto consumed = static_cast<std::size_t>(tail - text.data());
    text.remove_prefix(consumed);
    // Without the check for no progress, text that starts with a NUL byte, where SQLite stops
    // reading, would keep this loop going forever.
    if (statement || consumed == 0) return statement;
  }
  return SqliteStatement();
}

json column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      // The byte count is asked for after the text, so it is the length of the UTF-8 form just
      // fetched.
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
      json array = json::array();
      // An empty BLOB may come with a null pointer; its size is 0, so the pointer is not read.
      for (int i = 0, size = sqlite3_column_bytes(statement, column); i < size; ++i) array.push_back(bytes[i]);
      return array;
    }
    default:
      return nullptr;
  }
}

}  // namespace

Result<json> select_rows(sqlite3* db, std::string_view sql, const json& values) {
  if (auto checked = check_values(sql, values); !checked) return Error{checked.error()};
  std::string_view text = sql;
  auto statement = prepare_next(db, text);
  if (!statement) return Error{statement.error()};
  // Text with nothing to run answers no rows, and the values are not bound.
  if (!statement.value()) return json::array();

  // Refuse a second statement before the first one runs.
  auto next = prepare_next(db, text);
  if (!next) return Error{next.error()};
  if (next.value()) return Error{"select takes a single statement"};

  sqlite3_stmt* raw = statement.value().get();
  if (auto bound = bind_values(db, raw, values); !bound) return Error{bound.error()};

  // Copied before the first step, because SQLite may prepare the statement again there and
  // invalidate its name pointers.
  std::vector<std::string> names;
  for (int column = 0, count = sqlite3_column_count(raw); column < count; ++column) {
    names.emplace_back(sqlite3_column_name(raw, column));
  }
  json rows = json::array();
  for (;;) {
    int code = sqlite3_step(raw);
    if (code == SQLITE_DONE) return rows;
    if (code != SQLITE_ROW) return Error{sqlite3_errmsg(db)};
    json row = json::object();
    for (std::size_t column = 0; column < names.size(); ++column) {
      // Columns that share a name share one key and the last one wins: SELECT 1 AS a, 2 AS a gives
      // {"a": 2}.
      row[names[column]] = column_value(raw, static_cast<int>(column));
    }
    rows.push_back(std::move(row));
  }
}

Result<json> execute_script(sqlite3* db, std::string_view sql, const json& values) {
  if (auto checked = check_values(sql, values); !checked) return Error{checked.error()};
  std::string_view text = sql;
  std::int64_t rows_affected = 0;
  bool first = true;
  for (;;) {
    auto statement = prepare_next(db, text);
    if (!statement) return Error{statement.error()};
    sqlite3_stmt* raw = statement.value().get();
    if (!raw) break;
    if (first) {
      if (auto bound = bind_values(db, raw, values); !bound) return Error{bound.error()};
      first = false;
    } else if (sqlite3_bind_parameter_count(raw) > 0) {
      return Error{"bound values apply to the first statement only"};
    }

    sqlite3_int64 changes_before = sqlite3_total_changes64(db);
    int code;
    // Rows from a SELECT or a RETURNING clause are dropped, but must be stepped through for the
    // statement to finish.
    while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
    }
    if (code != SQLITE_DONE) return Error{sqlite3_errmsg(db)};
    // sqlite3_changes keeps the count of the connection's last INSERT, UPDATE
    // or DELETE, so a statement that changed nothing must not report it.
    if (sqlite3_total_changes64(db) != changes_before) rows_affected += sqlite3_changes64(db);
  }
  // The rowid belongs to the connection, so a script that inserts nothing reports an earlier
  // insert on it, or 0 when there was none.
  return json{{"rowsAffected", rows_affected}, {"lastInsertId", sqlite3_last_insert_rowid(db)}};
}

Result<nlohmann::json> in_write_transaction(sqlite3* db, const std::function<Result<nlohmann::json>()>& work) {
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return Error{sqlite3_errmsg(db)};
  auto answer = work();
  if (answer && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) answer = Error{sqlite3_errmsg(db)};
  if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return answer;
}

}  // namespace tallyfern::sql
