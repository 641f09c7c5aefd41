#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>

#include "core/result.h"
#include "services/budget_sync/store_sql.h"

namespace tallyfern::budget_sync {

// The store's sync_clocks: for each synced row, the clock reading of the
// change that made or deleted it (column ""), and of the last change to
// each field changed since. A field's time is the later of its own and its
// row's. Every call runs inside the caller's transaction.
class ClockBook {
 public:
  struct RowClock {
    std::string hlc;
    bool deleted = false;
  };

  static Result<ClockBook> open(sqlite3* db);

  Result<std::optional<RowClock>> row(const std::string& table, const std::string& key);
  // The field's time: its own reading or its row's, whichever is later; "" when neither is known.
  Result<std::string> field(const std::string& table, const std::string& key, const std::string& column);

  Status mark_row(const std::string& table, const std::string& key, const std::string& hlc, bool deleted);
  Status mark_field(const std::string& table, const std::string& key, const std::string& column,
                    const std::string& hlc);
  Status drop_fields(const std::string& table, const std::string& key);

 private:
  ClockBook(StoreStatement row, StoreStatement field, StoreStatement mark, StoreStatement drop)
      : row_(std::move(row)), field_(std::move(field)), mark_(std::move(mark)), drop_(std::move(drop)) {}

  StoreStatement row_;
  StoreStatement field_;
  StoreStatement mark_;
  StoreStatement drop_;
};

}  // namespace tallyfern::budget_sync
