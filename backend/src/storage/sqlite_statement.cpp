#include "storage/sqlite_statement.h"

#include "storage/connection.h"

namespace tallyfern::backend {

namespace {

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw DatabaseError(std::string(what) + ": " + sqlite3_errmsg(db));
}

void check(sqlite3* db, int rc, std::string_view what) {
  if (rc != SQLITE_OK) fail(db, what);
}

}  // namespace

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql, bool persistent) : db_(db) {
  sqlite3_stmt* raw = nullptr;
  const unsigned flags = persistent ? SQLITE_PREPARE_PERSISTENT : 0;
  check(db, sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &raw, nullptr), "prepare");
  handle_.reset(raw);
}

void SqliteStatement::bind_null(int index, ValueKind) { check(db_, sqlite3_bind_null(handle_.get(), index), "bind"); }

void SqliteStatement::bind_int64(int index, std::int64_t value) {
  check(db_, sqlite3_bind_int64(handle_.get(), index, value), "bind");
}

void SqliteStatement::bind_real(int index, double value) {
  check(db_, sqlite3_bind_double(handle_.get(), index, value), "bind");
}

void SqliteStatement::bind_text(int index, std::string_view value) {
  check(db_, sqlite3_bind_text64(handle_.get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
        "bind");
}

void SqliteStatement::bind_blob(int index, std::string_view bytes) {
  check(db_, sqlite3_bind_blob64(handle_.get(), index, bytes.data(), bytes.size(), SQLITE_TRANSIENT), "bind");
}

bool SqliteStatement::step() {
  const int rc = sqlite3_step(handle_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step");
}

bool SqliteStatement::is_null(int column) const { return sqlite3_column_type(handle_.get(), column) == SQLITE_NULL; }

std::int64_t SqliteStatement::int64(int column) const { return sqlite3_column_int64(handle_.get(), column); }

double SqliteStatement::real(int column) const { return sqlite3_column_double(handle_.get(), column); }

std::string SqliteStatement::text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(handle_.get(), column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(handle_.get(), column)))
              : std::string();
}

std::string SqliteStatement::blob(int column) const {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(handle_.get(), column));
  return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(handle_.get(), column)))
               : std::string();
}

void SqliteStatement::give_back() {
  // reset() repeats the last step's error, which its caller has seen already.
  sqlite3_reset(handle_.get());
  sqlite3_clear_bindings(handle_.get());
  in_use_ = false;
}

}  // namespace tallyfern::backend
