#pragma once

#include <sqlite3.h>

#include <memory>

namespace tallyfern {

struct SqliteClose {
  // close_v2 defers the close while a statement is still alive instead of failing.
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

struct SqliteFinalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

using SqliteConnection = std::unique_ptr<sqlite3, SqliteClose>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalize>;

}  // namespace tallyfern
