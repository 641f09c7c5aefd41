#include "services/sql_backup.h"

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>

#include "services/sqlite_handles.h"

namespace tallyfern::sql {

namespace {

struct CloseConnection {
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

Result<bool> copy_into(sqlite3* source, const std::filesystem::path& target) {
  sqlite3* opened = nullptr;
  int code = sqlite3_open_v2(target.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Connection destination(opened);
  if (code != SQLITE_OK) return Error{"cannot create the copy: " + std::string(sqlite3_errstr(code))};
  // A copy that fails is removed whole, so it needs neither a journal nor
  // waits for the disk on every page.
  sqlite3_exec(destination.get(), "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
  sqlite3_backup* backup = sqlite3_backup_init(destination.get(), "main", source, "main");
  if (!backup) return Error{"cannot copy the database: " + std::string(sqlite3_errmsg(destination.get()))};
  sqlite3_backup_step(backup, -1);
  code = sqlite3_backup_finish(backup);
  if (code != SQLITE_OK) return Error{"cannot copy the database: " + std::string(sqlite3_errstr(code))};
  // The pages carry the store's WAL mark; the exported file is one file on
  // its own, readable without a -wal file beside it.
  code = sqlite3_exec(destination.get(), "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return Error{"cannot finish the copy: " + std::string(sqlite3_errmsg(destination.get()))};
  return true;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

Result<bool> copy_database(sqlite3* source, const std::filesystem::path& target) {
  std::error_code failure;
  if (std::filesystem::exists(target, failure) || failure) return Error{"the copy's file exists already"};
  auto copied = copy_into(source, target);
  if (!copied) std::filesystem::remove(target, failure);
  return copied;
}

Result<bool> quick_check(const std::filesystem::path& path) {
  sqlite3* opened = nullptr;
  int code = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
  Connection connection(opened);
  if (code != SQLITE_OK) return Error{"cannot open the copy: " + std::string(sqlite3_errstr(code))};
  sqlite3_stmt* raw = nullptr;
  code = sqlite3_prepare_v2(connection.get(), "PRAGMA quick_check(1)", -1, &raw, nullptr);
  SqliteStatement statement(raw);
  if (code != SQLITE_OK) return Error{"cannot check the copy: " + std::string(sqlite3_errmsg(connection.get()))};
  code = sqlite3_step(statement.get());
  if (code != SQLITE_ROW) return Error{"cannot check the copy: " + std::string(sqlite3_errmsg(connection.get()))};
  const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
  std::string found = verdict ? verdict : "";
  if (found != "ok") return Error{"the copy failed its check: " + found};
  return true;
}

bool is_backup_name(std::string_view name) {
  constexpr std::string_view kPrefix = "backup-";
  constexpr std::string_view kSuffix = ".db";
  if (name.size() > 100 || !name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  std::string_view middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  return !middle.empty() && std::all_of(middle.begin(), middle.end(), is_name_char);
}

}  // namespace tallyfern::sql
