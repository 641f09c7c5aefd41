#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>

#include "storage/connection.h"

namespace tallyfern::backend {

struct SqliteClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// One SQLite connection: WAL, a busy timeout, foreign keys on. Transactions
// are savepoints, so they nest.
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

 protected:
  void begin() override { exec("SAVEPOINT tx"); }
  void commit() override { exec("RELEASE tx"); }
  void rollback() override;

 private:
  std::unique_ptr<sqlite3, SqliteClose> db_;
};

}  // namespace tallyfern::backend
