#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "storage/connection.h"
#include "storage/sqlite_statement.h"

namespace tallyfern::backend {

struct SqliteClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// One SQLite connection: WAL, a busy timeout, foreign keys on. Transactions
// are savepoints, so they nest. Statements are prepared once per SQL text and
// kept: preparing cost more than running most of the server's statements.
class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(const std::filesystem::path& file);

  Engine engine() const override { return Engine::sqlite; }
  void exec(std::string_view sql) override;
  Statement prepare(std::string_view sql) override;
  int changes() const override { return sqlite3_changes(db_.get()); }
  // One connection serves the whole process, so nothing else can write
  // between a read and the write that depends on it.
  std::string_view row_lock() const override { return ""; }
  sqlite3* handle() const { return db_.get(); }

 protected:
  void begin() override { prepare("SAVEPOINT tx").run(); }
  void commit() override { prepare("RELEASE tx").run(); }
  void rollback() override;

 private:
  std::unique_ptr<sqlite3, SqliteClose> db_;
  // Declared after db_ so that the statements are finalized first.
  std::map<std::string, std::unique_ptr<SqliteStatement>, std::less<>> cache_;
};

}  // namespace tallyfern::backend
