#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"

namespace tallyfern::budget_sync {

// This computer's place in a synced budget: the store's one sync_state row.
struct SyncState {
  std::string budget_id;
  std::string device_id;
  std::int64_t device_number = 0;
  std::int64_t last_seq = 0;  // the newest log entry this store has taken in
  std::string hlc;            // the newest clock reading made or seen here
  std::int64_t sent_batch = 0;
  std::int64_t sent_part = -1;  // of sent_batch; -1 when none of it was sent
};

// nullopt when sync is off, or the store predates it.
Result<std::optional<SyncState>> read_sync_state(sqlite3* db);

// The newest clock reading for a change made here now; stored as the state's
// reading. Inside the caller's transaction.
Result<std::string> next_clock_reading(sqlite3* db, const SyncState& state);

}  // namespace tallyfern::budget_sync
