#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tallyfern::backend {

// Any SQLite failure. The HTTP layer answers it with a 500 and a JSON error.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SqliteClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct SqliteFinalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
// A statement of a connection's cache goes back to it reset, its values
// cleared; one of its own is finalized.
struct SqliteRelease {
  bool* in_use = nullptr;
  void operator()(sqlite3_stmt* statement) const {
    if (!in_use) {
      sqlite3_finalize(statement);
      return;
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    *in_use = false;
  }
};

// One prepared statement. Values are bound by position (from 1); columns are
// read by index (from 0) after step() returned true.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  // Lends a connection's cached statement, marked in use until this ends.
  Statement(sqlite3* db, sqlite3_stmt* cached, bool& in_use);

  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  template <typename T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }
  // Binds the values to ?1, ?2, ... in order.
  template <typename... Values>
  Statement& bind_all(const Values&... values) {
    int index = 0;
    (bind(++index, values), ...);
    return *this;
  }

  // True when a row is ready; false when the statement is done.
  bool step();
  // Steps until done (for writes).
  void run();

  bool is_null(int column) const;
  std::int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;

 private:
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, SqliteRelease> handle_;
};

class WalCheckpointer;

// One SQLite connection: WAL, a busy timeout, foreign keys on.
class Connection {
 public:
  explicit Connection(const std::filesystem::path& file);

  // Runs SQL text without values (schema only; never for outside input).
  void exec(std::string_view sql);
  // The statement for the SQL text, prepared once per connection and kept:
  // preparing cost more than running most of the server's statements.
  Statement prepare(std::string_view sql);
  // Prepares and binds in one step: db.query("... ?1 ... ?2", a, b).
  template <typename... Values>
  Statement query(std::string_view sql, const Values&... values) {
    auto statement = prepare(sql);
    statement.bind_all(values...);
    return statement;
  }
  std::int64_t last_insert_id() const { return sqlite3_last_insert_rowid(db_.get()); }
  int changes() const { return sqlite3_changes(db_.get()); }
  sqlite3* handle() const { return db_.get(); }

  // Runs body inside a savepoint: committed when it returns, rolled back when
  // it throws (the exception goes on). Nests.
  template <typename Body>
  auto transaction(Body&& body) -> decltype(body()) {
    prepare("SAVEPOINT tx").run();
    try {
      if constexpr (std::is_void_v<decltype(body())>) {
        body();
        prepare("RELEASE tx").run();
      } else {
        auto result = body();
        prepare("RELEASE tx").run();
        return result;
      }
    } catch (...) {
      exec("ROLLBACK TO tx");
      exec("RELEASE tx");
      throw;
    }
  }

 private:
  struct Cached {
    std::unique_ptr<sqlite3_stmt, SqliteFinalize> handle;
    bool in_use = false;
  };

  // Declared after db_ so that the statements are finalized first.
  std::unique_ptr<sqlite3, SqliteClose> db_;
  std::map<std::string, Cached, std::less<>> cache_;
};

// The server's one database file. All work runs on one connection held
// exclusively for the length of a with() call, so a check and the write that
// depends on it (a balance and its debit) can never interleave with another
// request's. Calls nest on the same thread.
class Database {
 public:
  explicit Database(const std::filesystem::path& file);
  ~Database();

  template <typename Body>
  auto with(Body&& body) -> decltype(body(std::declval<Connection&>())) {
    std::lock_guard lock(mutex_);
    return body(connection_);
  }

 private:
  std::recursive_mutex mutex_;
  Connection connection_;
  // Stopped before connection_ closes.
  std::unique_ptr<WalCheckpointer> checkpointer_;
};

}  // namespace tallyfern::backend
