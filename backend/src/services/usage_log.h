#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "services/prices.h"
#include "storage/database.h"

namespace tallyfern::backend {

// One call as it is written down.
struct UsageEntry {
  std::int64_t user_id = 0;
  std::string capability;
  std::string provider;
  Price price;             // the capability's price at the time
  Millicents charged = 0;  // what was taken from the balance
  std::string status;      // "success", "insufficient_balance", "failed", ...
  std::optional<std::string> error;
};

// A call written down before it ran and not settled since.
struct PendingCall {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  Millicents charged = 0;
};

// Filters of the usage log query; absent members do not filter.
struct UsageFilter {
  std::optional<std::string> capability;
  std::optional<std::string> provider;
  std::optional<std::string> status;
  std::optional<std::string> start_date;  // YYYY-MM-DD, calls from that day on (UTC)
};

// Every capability call, paid or not, with its price, charge and outcome.
// Answers are in the wire shapes the client reads.
class UsageLog {
 public:
  static constexpr int kPageSize = 25;

  // `instance` names this server among those sharing the database; the
  // entries it writes carry it, so that only a server that stopped has its
  // pending calls settled by others.
  explicit UsageLog(std::string instance) : instance_(std::move(instance)) {}

  const std::string& instance() const { return instance_; }

  // Writes the entry; answers its id.
  std::int64_t record(Connection& db, const UsageEntry& entry) const;
  // Settles an entry written before its call ran, when it is still pending;
  // false when someone else settled it first.
  bool settle(Connection& db, std::int64_t id, Millicents charged, const std::string& status,
              const std::optional<std::string>& error) const;
  // Entries still "pending" whose server has stopped: those of servers not
  // seen since `alive_since` (unix seconds), and this server's own from
  // before its start when `own` is true.
  std::vector<PendingCall> orphaned(Connection& db, std::int64_t alive_since, bool own) const;

  // {records, total, page, pages}, newest first.
  nlohmann::json page(Connection& db, std::int64_t user_id, const UsageFilter& filter, std::int64_t page) const;
  // This month's (UTC) totals, all-time total, breakdowns and the last 12 months.
  nlohmann::json summary(Connection& db, std::int64_t user_id) const;
  // {total_calls, total_charged_dollars, logs}: calls of priced capabilities
  // only, newest first, at most limit of them.
  nlohmann::json paid_calls(Connection& db, std::int64_t user_id, std::int64_t limit) const;

 private:
  std::string instance_;
};

}  // namespace tallyfern::backend
