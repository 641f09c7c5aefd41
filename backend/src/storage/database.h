#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "storage/connection.h"

namespace tallyfern::backend {

class WalCheckpointer;

// The server's database: one SQLite file, or a PostgreSQL database that any
// number of servers share. A with() call holds one connection for its whole
// length; calls nest on the same thread and get the same connection.
//
// With SQLite there is one connection for the process, so a check and the
// write that depends on it can never interleave with another request's. With
// PostgreSQL connections come from a pool and other servers write too, so
// every rule about money is kept by the database: conditional updates and
// row locks inside one transaction.
class Database {
 public:
  // SQLite in `file`.
  explicit Database(const std::filesystem::path& file);
  // PostgreSQL at a libpq connection string or URI, at most `connections`
  // open at once.
  Database(std::string conninfo, std::size_t connections);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Engine engine() const { return engine_; }

  template <typename Body>
  auto with(Body&& body) -> decltype(body(std::declval<Connection&>())) {
    const Lease lease(*this);
    return body(lease.connection());
  }

 private:
  // Lends a connection for one with() call, or the one this thread already
  // holds.
  class Lease {
   public:
    explicit Lease(Database& database);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection& connection() const { return *connection_; }

   private:
    Database& database_;
    Connection* connection_ = nullptr;
    bool outermost_ = false;
  };

  Connection* acquire();
  void release(Connection* connection);

  Engine engine_;
  std::function<std::unique_ptr<Connection>()> open_;
  std::size_t most_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::vector<std::unique_ptr<Connection>> lent_;
  // SQLite's only; declared last so that it stops before the connection it
  // watches closes.
  std::unique_ptr<WalCheckpointer> checkpointer_;
};

}  // namespace tallyfern::backend
