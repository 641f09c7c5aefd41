#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"
#include "services/sql_guard.h"
#include "services/sqlite_handles.h"

namespace tallyfern {

// Up to max_connections connections to one database file, opened on demand.
// Every connection waits up to five seconds for a lock instead of failing with
// SQLITE_BUSY, puts the file in write-ahead-log mode and leaves foreign-key
// enforcement off. The guard limits what page statements may do on it.
class SqlitePool : public std::enable_shared_from_this<SqlitePool> {
 public:
  // A connection on loan to one thread. It returns to the pool when the lease
  // ends, or is closed when the pool has been closed meanwhile.
  class Lease {
   public:
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();

    sqlite3* get() const { return connection_.get(); }

   private:
    friend class SqlitePool;
    Lease(std::shared_ptr<SqlitePool> pool, SqliteConnection connection)
        : pool_(std::move(pool)), connection_(std::move(connection)) {}

    std::shared_ptr<SqlitePool> pool_;
    SqliteConnection connection_;
  };

  // name is the database's name as the pages give it, for messages.
  static std::shared_ptr<SqlitePool> create(std::string name, std::filesystem::path file, std::size_t max_connections,
                                            std::shared_ptr<const sql::Guard> guard);

  // An idle connection, a new one while below the limit, or the next one
  // returned. Fails with SQLite's message when a connection cannot be opened,
  // or when the pool is closed.
  Result<Lease> acquire();

  // Closes every connection: the idle ones now, the leased ones as their
  // statements finish. Returns once none is open, so the file can be replaced.
  void close();

 private:
  struct Private {};  // keeps construction to create() while allowing make_shared

 public:
  SqlitePool(Private, std::string name, std::filesystem::path file, std::size_t max_connections,
             std::shared_ptr<const sql::Guard> guard);

 private:
  Result<SqliteConnection> open() const;
  void give_back(SqliteConnection connection);

  const std::string name_;
  const std::filesystem::path file_;
  const std::size_t max_connections_;
  const std::shared_ptr<const sql::Guard> guard_;

  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<SqliteConnection> idle_;
  std::size_t open_ = 0;  // idle, leased and being opened
  bool closed_ = false;
};

}  // namespace tallyfern
