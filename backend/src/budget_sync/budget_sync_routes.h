#pragma once

#include <httplib.h>

#include "budget_sync/budget_sync_store.h"
#include "budget_sync/change_waiters.h"
#include "budget_sync/sync_rate.h"
#include "services/access_tokens.h"

namespace tallyfern::backend {

// /api/budget-sync/...: synced budgets, their devices, the change log
// (appends and pulls, held pulls included) and the snapshot, for the
// signed-in account.
void register_budget_sync_routes(httplib::Server& server, const BudgetSyncStore& store, ChangeWaiters& waiters,
                                 SyncRate& rate, const AccessTokens& tokens);

}  // namespace tallyfern::backend
