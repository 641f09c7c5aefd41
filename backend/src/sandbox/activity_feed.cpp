#include "sandbox/activity_feed.h"

namespace tallyfern::backend::sandbox {

namespace {

constexpr std::chrono::days kDaysToPost{2};

}  // namespace

std::vector<BankTransaction> record_activity(Connection& db, const Connections& connections,
                                             const TransactionFeed& feed, const BankConnection& connection,
                                             const std::vector<Activity>& activity, Day day, bool pending) {
  const auto accounts = connections.accounts(db, connection.external_id);
  std::vector<BankTransaction> out;
  for (const auto& item : activity) {
    BankTransaction transaction;
    for (const auto& account : accounts) {
      if (account.kind == item.account) transaction.plaid_account_id = account.plaid_account_id;
    }
    transaction.amount = item.amount;
    transaction.date = format_day(day);
    transaction.name = item.name;
    transaction.merchant_name = item.merchant_name;
    transaction.category = item.category;
    // Both must hold: the caller's flag speaks for the whole day, settles_later for the single
    // item, so rent on a recent day is still stored as posted.
    transaction.pending = pending && item.settles_later;
    if (transaction.pending) transaction.settles_on = format_day(day + kDaysToPost);
    out.push_back(feed.add(db, connection.external_id, std::move(transaction)));
  }
  return out;
}

void catch_up(Connection& db, const Connections& connections, const TransactionFeed& feed,
              const BankConnection& connection, Day today) {
  if (connection.generated_through >= today && feed.due_to_settle(db, connection.external_id, today).empty()) return;
  db.transaction([&] {
    // Read again under its lock: another server may have caught up meanwhile.
    const auto current = connections.lock(db, connection.external_id);
    if (!current) return;
    const auto seed = activity_seed(current->external_id);
    for (auto day = current->generated_through + std::chrono::days{1}; day <= today; day += std::chrono::days{1}) {
      const bool recent = day + kDaysToPost > today;
      record_activity(db, connections, feed, *current, activity_on(seed, day), day, recent);
    }
    if (current->generated_through < today) connections.set_generated_through(db, current->external_id, today);
    for (const auto& pending : feed.due_to_settle(db, connection.external_id, today)) {
      feed.settle(db, connection.external_id, pending);
    }
  });
}

}  // namespace tallyfern::backend::sandbox
