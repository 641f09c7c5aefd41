#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

#include "storage/statement.h"

namespace tallyfern::backend {

struct SqliteFinalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// SQLite's side of a statement. One of a connection's cache is lent to one
// Statement at a time and comes back reset, its values cleared, so that the
// next use starts afresh without preparing again.
class SqliteStatement final : public Statement::Engine {
 public:
  // `persistent` tells SQLite the statement is kept and run many times.
  SqliteStatement(sqlite3* db, std::string_view sql, bool persistent);

  void bind_null(int index, ValueKind kind) override;
  void bind_int64(int index, std::int64_t value) override;
  void bind_real(int index, double value) override;
  void bind_text(int index, std::string_view value) override;
  void bind_blob(int index, std::string_view bytes) override;
  bool step() override;
  bool is_null(int column) const override;
  std::int64_t int64(int column) const override;
  double real(int column) const override;
  std::string text(int column) const override;
  std::string blob(int column) const override;

  // Whether a Statement holds it now.
  bool in_use() const { return in_use_; }
  void lend() { in_use_ = true; }
  void give_back() override;

 private:
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, SqliteFinalize> handle_;
  bool in_use_ = false;
};

}  // namespace tallyfern::backend
