#include "services/budget_sync/row_ids.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "services/budget_sync/store_sql.h"

namespace tallyfern::budget_sync {
namespace {

// What this connection's transaction has handed out. While a transaction
// writes, it holds the store's one write lock, so no other connection adds
// rows; what was read at its first call holds until it commits or rolls back.
struct GivenIds {
  bool known = false;
  std::optional<std::int64_t> device;  // none: sync is off
  std::map<std::string, std::int64_t, std::less<>> last;

  void forget() {
    known = false;
    last.clear();
  }
};

void forget_given(void* given) { std::unique_ptr<GivenIds> owned(static_cast<GivenIds*>(given)); }

int on_commit(void* given) {
  static_cast<GivenIds*>(given)->forget();
  return 0;  // go on with the commit
}

void on_rollback(void* given) { static_cast<GivenIds*>(given)->forget(); }

void next_row_id(sqlite3_context* context, int, sqlite3_value** args) {
  sqlite3* db = sqlite3_context_db_handle(context);
  auto* given = static_cast<GivenIds*>(sqlite3_user_data(context));
  const auto* name = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  if (!name) return sqlite3_result_error(context, "next_row_id needs a table name", -1);
  // Outside a transaction every statement is one of its own.
  if (sqlite3_get_autocommit(db)) given->forget();

  if (!given->known) {
    auto device = read_value(db, "SELECT device_number FROM sync_state WHERE id = 1");
    given->device.reset();
    if (device && device.value() && std::holds_alternative<std::int64_t>(*device.value()))
      given->device = std::get<std::int64_t>(*device.value());
    given->known = true;  // no sync_state table, or no row: sync is off
  }
  if (!given->device) return sqlite3_result_null(context);
  const std::int64_t number = *given->device;
  if (number < 0 || number > kMaxDeviceNumber) return sqlite3_result_error(context, "device number out of range", -1);

  const std::int64_t low = number * kRangeSize + 1;
  const std::int64_t high = (number + 1) * kRangeSize - 1;
  auto last = given->last.find(name);
  std::int64_t next = low;
  if (last != given->last.end()) {
    next = last->second + 1;
  } else {
    // A deleted row's id is never given again: the other computers keep it
    // as deleted, and would drop a new row of that id.
    auto highest = read_value(db,
                              "SELECT max(coalesce((SELECT max(rowid) FROM " + quoted(name) +
                                  " WHERE rowid BETWEEN ?1 AND ?2), 0), coalesce((SELECT max(id) FROM (SELECT "
                                  "CAST(substr(pk, 2, length(pk) - 2) AS INTEGER) AS id FROM sync_clocks WHERE "
                                  "tbl = ?3 AND col = '' AND deleted = 1) WHERE id BETWEEN ?1 AND ?2), 0))",
                              {low, high, std::string(name)});
    if (!highest) return sqlite3_result_error(context, highest.error().c_str(), -1);
    if (highest.value() && std::holds_alternative<std::int64_t>(*highest.value()))
      next = std::max(low, std::get<std::int64_t>(*highest.value()) + 1);
  }
  if (next > high) return sqlite3_result_error(context, "this computer has used up its row ids", -1);
  given->last.insert_or_assign(std::string(name), next);
  sqlite3_result_int64(context, next);
}

}  // namespace

int register_next_row_id(sqlite3* db) {
  auto given = std::make_unique<GivenIds>();
  sqlite3_commit_hook(db, on_commit, given.get());
  sqlite3_rollback_hook(db, on_rollback, given.get());
  int code = sqlite3_create_function_v2(db, "next_row_id", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, given.get(), next_row_id,
                                        nullptr, nullptr, forget_given);
  // On success SQLite owns it and hands it to forget_given; on failure too
  // (it calls the destructor), so it is released either way.
  given.release();
  return code;
}

}  // namespace tallyfern::budget_sync
