#include "storage/sqlite_connection.h"

namespace tallyfern::backend {

namespace {

// The server's SQL texts are constants, so the cache stays small; the bound
// keeps a fault from growing it without end.
constexpr std::size_t kMostCachedStatements = 256;

}  // namespace

SqliteConnection::SqliteConnection(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  db_.reset(raw);
  if (rc != SQLITE_OK) {
    throw DatabaseError("open " + file.string() + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  }
  sqlite3_busy_timeout(raw, 5000);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  exec("PRAGMA foreign_keys=ON");
}

void SqliteConnection::exec(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = message ? message : sqlite3_errmsg(db_.get());
    sqlite3_free(message);
    throw DatabaseError(error);
  }
}

Statement SqliteConnection::prepare(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    if (cache_.size() >= kMostCachedStatements) {
      return Statement(std::make_unique<SqliteStatement>(db_.get(), sql, false));
    }
    it = cache_.emplace(std::string(sql), std::make_unique<SqliteStatement>(db_.get(), sql, true)).first;
  }
  // A statement still stepping (a query inside a loop over the same query)
  // is not lent twice; the inner one gets a statement of its own.
  auto& cached = *it->second;
  if (cached.in_use()) return Statement(std::make_unique<SqliteStatement>(db_.get(), sql, false));
  cached.lend();
  return Statement(cached);
}

void SqliteConnection::rollback() {
  exec("ROLLBACK TO tx");
  exec("RELEASE tx");
}

}  // namespace tallyfern::backend
