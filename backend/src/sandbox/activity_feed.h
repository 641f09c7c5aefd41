#pragma once

#include <vector>

#include "sandbox/bank_activity.h"
#include "sandbox/connections.h"
#include "sandbox/transaction_feed.h"

namespace tallyfern::backend::sandbox {

// How far back a new connection's history reaches.
inline constexpr int kHistoryDays = 120;

// Adds the made-up activity of every day after the connection's
// `generated_through` up to `today` to its feed, then posts the pending
// transactions that are due. Purchases of the last two days come in pending
// and post two days after their date.
void catch_up(Connection& db, const Connections& connections, const TransactionFeed& feed,
              const BankConnection& connection, Day today);

// Stores activity on one day in the connection's accounts; returns the new
// transactions.
std::vector<BankTransaction> record_activity(Connection& db, const Connections& connections,
                                             const TransactionFeed& feed, const BankConnection& connection,
                                             const std::vector<Activity>& activity, Day day, bool pending);

}  // namespace tallyfern::backend::sandbox
