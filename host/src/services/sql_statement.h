#pragma once

#include <sqlite3.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/result.h"

// Running page SQL on one connection. Values are always bound, never spliced
// into the text. A value is a JSON number (integral values bind as INTEGER,
// others as REAL), string, boolean (as 0 or 1) or null; anything else is
// refused before a statement runs. Missing values bind as NULL; surplus values
// fail with SQLite's own range error. Errors carry SQLite's message.
namespace tallyfern::sql {

// Runs the one statement in `sql` with `values` and answers its rows: an array
// of objects keyed by column name, INTEGER and REAL as numbers, TEXT as text,
// NULL as null and BLOB as an array of byte values. Text holding more than one
// statement is refused before anything runs.
Result<nlohmann::json> select_rows(sqlite3* db, std::string_view sql, const nlohmann::json& values);

// Runs every statement in `sql` in turn, like sqlite3_exec, each committing on
// its own; the first failure stops the rest. `values` bind to the first
// statement only; a later statement with placeholders is refused when reached.
// Answers {"rowsAffected": rows changed by the statements,
//          "lastInsertId": the connection's last insert rowid afterwards}.
Result<nlohmann::json> execute_script(sqlite3* db, std::string_view sql, const nlohmann::json& values);

// Runs work inside one BEGIN IMMEDIATE transaction that commits when work
// succeeds. IMMEDIATE takes the write lock up front (waiting out the busy
// timeout), so a batch does not fail halfway for want of it. The connection
// is left in autocommit mode whatever happened, as the pool expects it back.
Result<nlohmann::json> in_write_transaction(sqlite3* db, const std::function<Result<nlohmann::json>()>& work);

}  // namespace tallyfern::sql
