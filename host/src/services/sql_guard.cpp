#include "services/sql_guard.h"

#include <glib.h>

#include <optional>
#include <utility>

namespace tallyfern::sql {
namespace {

// The progress handler runs after this many virtual-machine steps.
constexpr int kProgressSteps = 10000;

thread_local bool preparing_page_sql = false;
thread_local std::optional<std::chrono::steady_clock::time_point> page_call_deadline;

int authorize_cb(void* data, int action, const char* first, const char* second, const char*, const char*) {
  if (preparing_page_sql) {
    switch (action) {
      case SQLITE_ATTACH:
      case SQLITE_DETACH:
      case SQLITE_TRANSACTION:
      case SQLITE_SAVEPOINT:
        return SQLITE_DENY;
      case SQLITE_PRAGMA:
        // Reading the setting is harmless; setting it would trust schemas
        // that imported stores bring along.
        return first && second && g_ascii_strcasecmp(first, "trusted_schema") == 0 ? SQLITE_DENY : SQLITE_OK;
      default:
        return SQLITE_OK;
    }
  }
  // A page statement was prepared without any ATTACH, so one that comes up
  // while it runs is VACUUM INTO opening its target.
  if (action == SQLITE_ATTACH) return static_cast<const Guard*>(data)->allows_target(first) ? SQLITE_OK : SQLITE_DENY;
  return SQLITE_OK;
}

int progress_cb(void*) { return page_call_deadline && std::chrono::steady_clock::now() > *page_call_deadline ? 1 : 0; }

}  // namespace

Guard::Guard(std::vector<std::filesystem::path> file_scope, std::chrono::milliseconds time_limit)
    : scope_(std::move(file_scope)), time_limit_(time_limit) {}

void Guard::protect(sqlite3* connection) const {
  sqlite3_db_config(connection, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(connection, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_set_authorizer(connection, authorize_cb, const_cast<Guard*>(this));
  sqlite3_progress_handler(connection, kProgressSteps, progress_cb, nullptr);
}

bool Guard::allows_target(const char* target) const { return target && *target && scope_.resolve(target).ok(); }

PreparingPageSql::PreparingPageSql() { preparing_page_sql = true; }
PreparingPageSql::~PreparingPageSql() { preparing_page_sql = false; }

PageCallDeadline::PageCallDeadline(std::chrono::milliseconds limit) {
  page_call_deadline = std::chrono::steady_clock::now() + limit;
}
PageCallDeadline::~PageCallDeadline() { page_call_deadline.reset(); }

}  // namespace tallyfern::sql
