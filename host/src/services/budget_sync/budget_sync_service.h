#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "services/budget_sync/budget_key_store.h"
#include "services/budget_sync/sync_crypto.h"
#include "services/budget_sync/sync_state.h"
#include "services/sql_service.h"

namespace tallyfern::budget_sync {

// This computer's side of a synced budget: turning sync on or joining,
// the outgoing batches sealed for the backend, and the backend's entries
// opened and applied. The pages carry the sealed texts to and from the
// backend; keys and plain changes never leave the host. Every call runs on
// the SQL service's workers over the store's own pool and answers once.
class BudgetSyncService {
 public:
  using Done = SqlService::Done<nlohmann::json>;

  // Where a device number, budget or device id comes from the backend.
  struct Membership {
    std::string budget_id;
    std::string device_id;
    std::int64_t device_number = 0;
  };
  struct Entry {
    std::int64_t seq = 0;
    std::string data;
  };

  explicit BudgetSyncService(SqlService& sql) : sql_(sql) {}

  void start(std::string db, Done done);
  void status(std::string db, Done done);
  void create(std::string db, std::string passphrase, Done done);
  void enable(std::string db, Membership membership, Done done);
  void snapshot(std::string db, Done done);
  void unlock(std::string db, std::string budget_id, std::string envelope, std::string secret, Done done);
  void join(std::string db, Membership membership, std::int64_t snapshot_seq, std::vector<std::string> parts,
            Done done);
  void outgoing(std::string db, Done done);
  void sent(std::string db, std::int64_t batch, std::int64_t part, std::int64_t head, Done done);
  void apply(std::string db, std::vector<Entry> entries, Done done);
  void leave(std::string db, Done done);

 private:
  // A key made or opened on this computer, not yet kept for its budget.
  struct PendingKey {
    BudgetKey key;
    std::string budget_id;  // empty for a key just made
  };

  // A store with sync on and its budget's key.
  struct Synced {
    SyncState state;
    BudgetKey key;
  };

  std::optional<PendingKey> pending(const std::string& db);
  Result<BudgetKey> key_for(const std::string& budget_id);
  // Fails with a sentence when sync is off or this computer has no key.
  Result<Synced> synced_store(sqlite3* connection);
  Result<nlohmann::json> status_of(sqlite3* connection);

  SqlService& sql_;
  BudgetKeyStore keys_;
  std::mutex mutex_;
  std::map<std::string, PendingKey, std::less<>> pending_;
};

}  // namespace tallyfern::budget_sync
