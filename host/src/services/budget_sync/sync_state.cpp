#include "services/budget_sync/sync_state.h"

#include "services/budget_sync/hlc.h"
#include "services/budget_sync/store_sql.h"

namespace tallyfern::budget_sync {

Result<std::optional<SyncState>> read_sync_state(sqlite3* db) {
  auto present = read_value(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'sync_state'");
  if (!present) return Error{present.error()};
  if (!present.value()) return std::optional<SyncState>();
  auto query = StoreStatement::prepare(db,
                                       "SELECT budget_id, device_id, device_number, last_seq, hlc, sent_batch, "
                                       "sent_part FROM sync_state WHERE id = 1");
  if (!query) return Error{query.error()};
  StoreStatement& row = query.value();
  int code = row.step();
  if (code == SQLITE_DONE) return std::optional<SyncState>();
  if (code != SQLITE_ROW) return Error{row.error()};
  return std::optional<SyncState>(
      SyncState{row.text(0), row.text(1), row.integer(2), row.integer(3), row.text(4), row.integer(5), row.integer(6)});
}

Result<std::string> next_clock_reading(sqlite3* db, const SyncState& state) {
  Hlc reading = next_reading(Hlc::parse(state.hlc), wall_millis(), static_cast<std::uint32_t>(state.device_number));
  std::string text = reading.text();
  if (auto stored = run_sql(db, "UPDATE sync_state SET hlc = ? WHERE id = 1", {text}); !stored) {
    return Error{stored.error()};
  }
  return text;
}

}  // namespace tallyfern::budget_sync
