#pragma once

#include <sqlite3.h>

#include <cstdint>

namespace tallyfern::budget_sync {

// Each computer of a synced budget makes row ids in a range of its own, so
// rows made on two computers never share an id: device number n takes
// [n * kRangeSize + 1, (n + 1) * kRangeSize). The computer that turned sync
// on is number 0, whose range holds every id made before. Ids stay below
// 2^53, so the pages' numbers hold them exactly.
inline constexpr std::int64_t kRangeSize = std::int64_t{1} << 40;
inline constexpr std::int64_t kMaxDeviceNumber = (std::int64_t{1} << 13) - 1;

// Adds next_row_id('table') to the connection: the next id of this
// computer's range for that table in a store with sync on, NULL otherwise,
// so an INSERT that names it as the id keeps SQLite's usual id without sync.
int register_next_row_id(sqlite3* db);

}  // namespace tallyfern::budget_sync
