#pragma once

#include <sqlite3.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace tallyfern::budget_sync {

// Whether a table's rows travel to the other computers: every app table but
// this computer's own bookkeeping (sync_*, the undo history, the migration
// record) and the derived *_cache tables, which each store's triggers keep.
bool is_synced_table(std::string_view table);

// One table as this store declares it.
struct TableShape {
  std::string name;
  std::vector<std::string> columns;
  std::vector<bool> primary;  // per column
  // Per column: the table a declared foreign key points into.
  std::vector<std::optional<std::string>> references;
  // The columns of each UNIQUE index or constraint other than the primary key.
  std::vector<std::vector<int>> unique;

  // The one INTEGER PRIMARY KEY column, or -1.
  int single_key() const;
};

// The shapes of a store's tables, read once per use from its schema.
class StoreShape {
 public:
  explicit StoreShape(sqlite3* db) : db_(db) {}

  // nullptr when the store has no such table.
  Result<const TableShape*> table(const std::string& name);
  // Every (table, column) of the synced tables whose foreign key points into parent.
  Result<std::vector<std::pair<std::string, int>>> referencing(const std::string& parent);

 private:
  sqlite3* db_;
  std::map<std::string, std::unique_ptr<TableShape>, std::less<>> tables_;
  std::optional<std::vector<std::string>> names_;
};

}  // namespace tallyfern::budget_sync
