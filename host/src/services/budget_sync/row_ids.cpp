#include "services/budget_sync/row_ids.h"

#include <map>
#include <memory>
#include <string>

#include "services/budget_sync/store_sql.h"

namespace tallyfern::budget_sync {
namespace {

// The ids handed out on this connection: a statement that inserts several
// rows asks before any of them is in the table.
struct GivenIds {
  std::int64_t device = -1;
  std::map<std::string, std::int64_t, std::less<>> last;
};

void forget_given(void* given) { std::unique_ptr<GivenIds> owned(static_cast<GivenIds*>(given)); }

void next_row_id(sqlite3_context* context, int, sqlite3_value** args) {
  sqlite3* db = sqlite3_context_db_handle(context);
  auto* given = static_cast<GivenIds*>(sqlite3_user_data(context));
  const auto* name = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
  if (!name) return sqlite3_result_error(context, "next_row_id needs a table name", -1);
  const std::string table(name);

  auto device = read_value(db, "SELECT device_number FROM sync_state WHERE id = 1");
  if (!device || !device.value() || !std::holds_alternative<std::int64_t>(*device.value())) {
    return sqlite3_result_null(context);  // no sync here, or no sync_state table yet
  }
  const std::int64_t number = std::get<std::int64_t>(*device.value());
  if (number < 0 || number > kMaxDeviceNumber) return sqlite3_result_error(context, "device number out of range", -1);
  if (given->device != number) {
    given->device = number;
    given->last.clear();
  }
  auto known = read_value(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?", {table});
  if (!known || !known.value()) return sqlite3_result_error(context, "next_row_id: no such table", -1);

  const std::int64_t low = number * kRangeSize + 1;
  const std::int64_t high = (number + 1) * kRangeSize - 1;
  auto highest =
      read_value(db, "SELECT max(rowid) FROM " + quoted(table) + " WHERE rowid BETWEEN ? AND ?", {low, high});
  if (!highest) return sqlite3_result_error(context, highest.error().c_str(), -1);
  std::int64_t next = low;
  if (highest.value() && std::holds_alternative<std::int64_t>(*highest.value()))
    next = std::get<std::int64_t>(*highest.value()) + 1;
  if (auto last = given->last.find(table); last != given->last.end() && last->second >= next) next = last->second + 1;
  if (next > high) return sqlite3_result_error(context, "this computer has used up its row ids", -1);
  given->last.insert_or_assign(table, next);
  sqlite3_result_int64(context, next);
}

}  // namespace

int register_next_row_id(sqlite3* db) {
  auto given = std::make_unique<GivenIds>();
  int code = sqlite3_create_function_v2(db, "next_row_id", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, given.get(), next_row_id,
                                        nullptr, nullptr, forget_given);
  // On success SQLite owns it and hands it to forget_given; on failure too
  // (it calls the destructor), so it is released either way.
  given.release();
  return code;
}

}  // namespace tallyfern::budget_sync
