#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"
#include "services/budget_sync/sync_crypto.h"

namespace tallyfern::budget_sync {

// Budget keys in the Secret Service, one item per synced budget, never in a
// file. Read keys are kept in memory, so a sync run does not go to D-Bus.
// The calls block; they run on the SQL service's workers.
class BudgetKeyStore {
 public:
  Result<std::optional<BudgetKey>> find(const std::string& budget_id);
  Status keep(const std::string& budget_id, const BudgetKey& key);
  Status forget(const std::string& budget_id);

 private:
  std::mutex mutex_;
  std::map<std::string, BudgetKey> known_;
};

}  // namespace tallyfern::budget_sync
