#include "storage/database.h"

#include "storage/wal_checkpointer.h"

namespace tallyfern::backend {

namespace {

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db));
}

void check(sqlite3* db, int rc, std::string_view what) {
  if (rc != SQLITE_OK) fail(db, what);
}

constexpr std::size_t kMostCachedStatements = 256;

sqlite3_stmt* prepare_raw(sqlite3* db, std::string_view sql, unsigned flags) {
  sqlite3_stmt* raw = nullptr;
  check(db, sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &raw, nullptr), "prepare");
  return raw;
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db), handle_(prepare_raw(db, sql, 0)) {}

Statement::Statement(sqlite3* db, sqlite3_stmt* cached, bool& in_use) : db_(db), handle_(cached, {&in_use}) {
  in_use = true;
}

Statement& Statement::bind(int index, std::nullptr_t) {
  check(db_, sqlite3_bind_null(handle_.get(), index), "bind");
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  check(db_, sqlite3_bind_int64(handle_.get(), index, value), "bind");
  return *this;
}

Statement& Statement::bind(int index, double value) {
  check(db_, sqlite3_bind_double(handle_.get(), index, value), "bind");
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  check(db_, sqlite3_bind_text64(handle_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
        "bind");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(handle_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step");
}

void Statement::run() {
  while (step()) {
  }
}

bool Statement::is_null(int column) const { return sqlite3_column_type(handle_.get(), column) == SQLITE_NULL; }

std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(handle_.get(), column); }

double Statement::real(int column) const { return sqlite3_column_double(handle_.get(), column); }

std::string Statement::text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle_.get(), column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(handle_.get(), column)))
              : std::string();
}

Connection::Connection(const std::filesystem::path& file) {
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

Statement Connection::prepare(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    // The server's SQL texts are constants, so the cache stays small; the
    // bound keeps a fault from growing it without end.
    if (cache_.size() >= kMostCachedStatements) return Statement(db_.get(), sql);
    Cached fresh{std::unique_ptr<sqlite3_stmt, SqliteFinalize>(prepare_raw(db_.get(), sql, SQLITE_PREPARE_PERSISTENT))};
    it = cache_.emplace(std::string(sql), std::move(fresh)).first;
  }
  // A statement still stepping (a query inside a loop over the same query)
  // is not lent twice; the inner one gets a statement of its own.
  if (it->second.in_use) return Statement(db_.get(), sql);
  return Statement(db_.get(), it->second.handle.get(), it->second.in_use);
}

void Connection::exec(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = message ? message : sqlite3_errmsg(db_.get());
    sqlite3_free(message);
    throw DatabaseError(error);
  }
}

Database::Database(const std::filesystem::path& file)
    : connection_(file), checkpointer_(std::make_unique<WalCheckpointer>(file, connection_)) {}

Database::~Database() = default;

}  // namespace tallyfern::backend
