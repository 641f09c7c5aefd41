#pragma once

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "services/file_service.h"

// What page SQL may do on a connection. Page statements cannot attach or
// detach databases, begin or end transactions, or turn schema trust back on;
// VACUUM INTO writes only inside the file scope; and a page call that runs
// past its time limit is interrupted. The host's own statements (the batch
// transaction, journal mode) are not page statements and are not limited.
namespace tallyfern::sql {

class Guard {
 public:
  Guard(std::vector<std::filesystem::path> file_scope, std::chrono::milliseconds time_limit);

  // Applies the guard to a new connection: defensive mode, untrusted schema,
  // the authorizer and the progress handler. The guard must outlive it.
  void protect(sqlite3* connection) const;

  std::chrono::milliseconds time_limit() const { return time_limit_; }
  // Whether VACUUM INTO may write the file named by target.
  bool allows_target(const char* target) const;

 private:
  FileService scope_;
  std::chrono::milliseconds time_limit_;
};

// Marks, on this thread, that page text is being prepared: while one lives,
// the authorizer refuses what pages may not do.
class PreparingPageSql {
 public:
  PreparingPageSql();
  ~PreparingPageSql();
  PreparingPageSql(const PreparingPageSql&) = delete;
  PreparingPageSql& operator=(const PreparingPageSql&) = delete;
};

// Gives the statements this thread runs while one lives a deadline, after
// which SQLite interrupts them.
class PageCallDeadline {
 public:
  explicit PageCallDeadline(std::chrono::milliseconds limit);
  ~PageCallDeadline();
  PageCallDeadline(const PageCallDeadline&) = delete;
  PageCallDeadline& operator=(const PageCallDeadline&) = delete;
};

}  // namespace tallyfern::sql
