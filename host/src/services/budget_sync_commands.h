#pragma once

#include "bridge/command_router.h"
#include "services/budget_sync/budget_sync_service.h"

namespace tallyfern {

// "budget_sync:start", ":status", ":create", ":enable", ":snapshot", ":unlock",
// ":join", ":outgoing", ":sent", ":apply", ":leave" over the budget sync service.
void register_budget_sync_commands(bridge::CommandRouter& router, budget_sync::BudgetSyncService& sync);

}  // namespace tallyfern
