#pragma once

#include <sqlite3.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "core/result.h"

namespace tallyfern::budget_sync {

// Turns what one committed write call changes in a store with sync on into
// the next outgoing batch: a session records every synced table while work
// runs; its changeset goes to sync_outbox with a new clock reading, and the
// clocks of the rows and fields it touched take that reading. All of it
// inside the caller's transaction, so a batch is kept exactly when its
// changes are. In a store with sync off, work just runs.
Result<nlohmann::json> run_captured(sqlite3* db, const std::function<Result<nlohmann::json>()>& work);

}  // namespace tallyfern::budget_sync
