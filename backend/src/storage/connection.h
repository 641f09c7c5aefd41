#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "storage/statement.h"

namespace tallyfern::backend {

// Any database failure. The HTTP layer answers it with a 500 and a JSON error.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Engine { sqlite, postgresql };

// One connection to the server's database, SQLite or PostgreSQL. SQL text is
// written once, with ?1-style placeholders, in the dialect both engines
// accept (RETURNING, ON CONFLICT, no engine-only functions).
class Connection {
 public:
  virtual ~Connection() = default;

  virtual Engine engine() const = 0;
  // Runs SQL text without values (schema only; never for outside input).
  virtual void exec(std::string_view sql) = 0;
  virtual Statement prepare(std::string_view sql) = 0;
  // Prepares and binds in one step: db.query("... ?1 ... ?2", a, b).
  template <typename... Values>
  Statement query(std::string_view sql, const Values&... values) {
    auto statement = prepare(sql);
    statement.bind_all(values...);
    return statement;
  }
  // Rows changed by the last write.
  virtual int changes() const = 0;
  // Appended to a SELECT whose rows the transaction is about to change:
  // " FOR UPDATE" where other connections could change them meanwhile.
  virtual std::string_view row_lock() const = 0;
  // Whether the connection may serve another with() call.
  virtual bool reusable() const { return true; }

  // Runs body inside a transaction (a savepoint when nested): committed when
  // it returns, rolled back when it throws (the exception goes on).
  template <typename Body>
  auto transaction(Body&& body) -> decltype(body()) {
    begin();
    try {
      if constexpr (std::is_void_v<decltype(body())>) {
        body();
        commit();
      } else {
        auto result = body();
        commit();
        return result;
      }
    } catch (...) {
      rollback();
      throw;
    }
  }

 protected:
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() = 0;
};

}  // namespace tallyfern::backend
