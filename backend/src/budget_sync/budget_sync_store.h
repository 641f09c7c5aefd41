#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "storage/database.h"

namespace tallyfern::backend {

// An answer of the budget sync store: the HTTP status and the JSON body
// (an error body with a code when the status is not 2xx).
struct SyncAnswer {
  int status = 200;
  nlohmann::json body;
};

struct SnapshotPart {
  std::string budget_id;
  std::string device_id;
  std::int64_t seq = 0;
  std::string upload_id;
  std::int64_t part = 0;
  std::int64_t parts = 0;
  std::string data;  // the part's bytes, already decoded
};

// The budget sync tables: per budget a log of change entries that the
// server cannot read, its devices and one snapshot in parts. Entries are
// stored as the bytes the client sent and given back encoded the same way.
//
// Every write of an account first locks the account's users row, so that
// the checks it depends on (the log's head, the quota, the budget count,
// the next device number) hold until it commits, also with several servers
// on one PostgreSQL database. Ids given here have been checked by the
// caller to be in the server's own format.
class BudgetSyncStore {
 public:
  static constexpr std::size_t kMostBudgets = 8;
  static constexpr std::size_t kMostPullBytes = 768 << 10;

  BudgetSyncStore(Database& db, std::int64_t quota_bytes) : db_(db), quota_bytes_(quota_bytes) {}

  SyncAnswer create_budget(std::int64_t account, const std::string& key_envelope, const std::string& device_name) const;
  SyncAnswer list_budgets(std::int64_t account) const;
  SyncAnswer budget(std::int64_t account, const std::string& budget_id) const;
  SyncAnswer add_device(std::int64_t account, const std::string& budget_id, const std::string& name) const;
  SyncAnswer devices(std::int64_t account, const std::string& budget_id) const;
  SyncAnswer remove_device(std::int64_t account, const std::string& budget_id, const std::string& device_id) const;
  // `entries` are the entries' bytes, in order.
  SyncAnswer append(std::int64_t account, const std::string& budget_id, const std::string& device_id,
                    std::int64_t after, const std::vector<std::string>& entries) const;
  // Entries after `after`, at most `limit` and about kMostPullBytes of data;
  // marks the device as seen.
  SyncAnswer pull(std::int64_t account, const std::string& budget_id, const std::string& device_id, std::int64_t after,
                  std::int64_t limit) const;
  // The budget's head sequence, 0 for a budget that is gone.
  std::int64_t head(const std::string& budget_id) const;
  SyncAnswer put_snapshot_part(std::int64_t account, const SnapshotPart& part) const;
  SyncAnswer snapshot_part(std::int64_t account, const std::string& budget_id, std::int64_t part) const;

 private:
  Database& db_;
  std::int64_t quota_bytes_;
};

}  // namespace tallyfern::backend
