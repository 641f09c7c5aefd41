#pragma once

#include "capabilities/capability.h"
#include "services/ledger.h"
#include "services/usage_log.h"
#include "storage/database.h"

namespace tallyfern::backend {

// The service's own capabilities (provider "zelk"): get_balance and
// get_usage_logs, which the billing page reads.
void register_account_capabilities(CapabilityRegistry& registry, Database& db, const Ledger& ledger,
                                   const UsageLog& usage);

}  // namespace tallyfern::backend
