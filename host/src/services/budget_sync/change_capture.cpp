#include "services/budget_sync/change_capture.h"

#include <algorithm>
#include <string>
#include <vector>

#include "services/budget_sync/clock_book.h"
#include "services/budget_sync/hlc.h"
#include "services/budget_sync/store_shape.h"
#include "services/budget_sync/store_sql.h"
#include "services/budget_sync/sync_state.h"
#include "services/sqlite_handles.h"

namespace tallyfern::budget_sync {
namespace {

using nlohmann::json;

int synced_table_cb(void*, const char* table) { return is_synced_table(table); }

// The primary key of the change's row, from its old values (update and
// delete) or new ones (insert).
std::vector<Value> key_of(sqlite3_changeset_iter* iter, int op, int columns) {
  unsigned char* flags = nullptr;
  int count = 0;
  sqlite3changeset_pk(iter, &flags, &count);
  std::vector<Value> key;
  for (int i = 0; i < columns && i < count; ++i) {
    if (!flags[i]) continue;
    sqlite3_value* value = nullptr;
    if (op == SQLITE_INSERT)
      sqlite3changeset_new(iter, i, &value);
    else
      sqlite3changeset_old(iter, i, &value);
    key.push_back(value_of(value));
  }
  return key;
}

Status mark_clocks(sqlite3* db, const void* changes, int size, const std::string& hlc) {
  auto book = ClockBook::open(db);
  if (!book) return Error{book.error()};
  StoreShape shape(db);
  sqlite3_changeset_iter* raw = nullptr;
  if (int code = sqlite3changeset_start(&raw, size, const_cast<void*>(changes)); code != SQLITE_OK) {
    return Error{sqlite3_errstr(code)};
  }
  SqliteChangesetIter iter(raw);
  while (sqlite3changeset_next(raw) == SQLITE_ROW) {
    const char* table = nullptr;
    int columns = 0, op = 0, indirect = 0;
    sqlite3changeset_op(raw, &table, &columns, &op, &indirect);
    const std::string name(table);
    const std::string key = key_text(key_of(raw, op, columns));
    if (op == SQLITE_INSERT || op == SQLITE_DELETE) {
      if (auto marked = book.value().mark_row(name, key, hlc, op == SQLITE_DELETE); !marked) return marked;
      if (op == SQLITE_DELETE) {
        if (auto dropped = book.value().drop_fields(name, key); !dropped) return dropped;
      }
      continue;
    }
    auto table_shape = shape.table(name);
    if (!table_shape) return Error{table_shape.error()};
    if (!table_shape.value()) continue;
    for (int i = 0; i < columns && i < static_cast<int>(table_shape.value()->columns.size()); ++i) {
      sqlite3_value* changed = nullptr;
      if (sqlite3changeset_new(raw, i, &changed) != SQLITE_OK || !changed) continue;
      auto marked = book.value().mark_field(name, key, table_shape.value()->columns[static_cast<std::size_t>(i)], hlc);
      if (!marked) return marked;
    }
  }
  return {};
}

// The next batch number, never one this computer used before: after a
// restore from a backup the store has forgotten its newest batches, but the
// other computers have not, so numbers follow the wall clock as well.
Result<std::int64_t> next_batch(sqlite3* db, const SyncState& state) {
  auto newest = read_value(db,
                           "SELECT max(coalesce((SELECT max(id) FROM sync_outbox), 0), "
                           "coalesce((SELECT batch FROM sync_seen WHERE device_id = ?), 0))",
                           {state.device_id});
  if (!newest) return Error{newest.error()};
  std::int64_t last = state.sent_batch;
  if (newest.value()) last = std::max(last, std::get<std::int64_t>(*newest.value()));
  return std::max(last + 1, wall_millis());
}

}  // namespace

Result<json> run_captured(sqlite3* db, const std::function<Result<json>()>& work) {
  auto state = read_sync_state(db);
  if (!state) return Error{state.error()};
  if (!state.value()) return work();

  sqlite3_session* raw = nullptr;
  if (int code = sqlite3session_create(db, "main", &raw); code != SQLITE_OK) return Error{sqlite3_errstr(code)};
  SqliteSession session(raw);
  sqlite3session_table_filter(raw, synced_table_cb, nullptr);
  if (int code = sqlite3session_attach(raw, nullptr); code != SQLITE_OK) return Error{sqlite3_errstr(code)};

  auto answer = work();
  if (!answer) return answer;

  int size = 0;
  void* data = nullptr;
  int code = sqlite3session_changeset(raw, &size, &data);
  SqliteBuffer changes(data);
  if (code != SQLITE_OK) return Error{sqlite3_errstr(code)};
  session.reset();
  if (size == 0) return answer;

  // The bookkeeping below must not become the id the page reads next.
  const sqlite3_int64 last_insert = sqlite3_last_insert_rowid(db);
  auto hlc = next_clock_reading(db, *state.value());
  if (!hlc) return Error{hlc.error()};
  auto batch = next_batch(db, *state.value());
  if (!batch) return Error{batch.error()};
  std::vector<unsigned char> bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
  if (auto stored = run_sql(db, "INSERT INTO sync_outbox (id, hlc, changeset) VALUES (?, ?, ?)",
                            {batch.value(), hlc.value(), std::move(bytes)});
      !stored) {
    return Error{stored.error()};
  }
  if (auto marked = mark_clocks(db, data, size, hlc.value()); !marked) return Error{marked.error()};
  // The store holds this batch now: when the log brings it back, it is skipped.
  if (auto seen = run_sql(db, "INSERT OR REPLACE INTO sync_seen (device_id, batch) VALUES (?, ?)",
                          {state.value()->device_id, batch.value()});
      !seen) {
    return Error{seen.error()};
  }
  sqlite3_set_last_insert_rowid(db, last_insert);
  return answer;
}

}  // namespace tallyfern::budget_sync
