#include "services/budget_sync/store_shape.h"

#include "services/budget_sync/store_sql.h"

namespace tallyfern::budget_sync {
namespace {

bool ends_with_nocase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() &&
         sqlite3_strnicmp(text.data() + text.size() - tail.size(), tail.data(), static_cast<int>(tail.size())) == 0;
}

bool starts_with_nocase(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && sqlite3_strnicmp(text.data(), head.data(), static_cast<int>(head.size())) == 0;
}

}  // namespace

bool is_synced_table(std::string_view table) {
  auto is = [&](std::string_view name) { return table.size() == name.size() && starts_with_nocase(table, name); };
  return !starts_with_nocase(table, "sync_") && !starts_with_nocase(table, "sqlite_") && !is("undo_steps") &&
         !is("schema_migrations") && !ends_with_nocase(table, "_cache");
}

int TableShape::single_key() const {
  int found = -1;
  for (std::size_t i = 0; i < primary.size(); ++i) {
    if (!primary[i]) continue;
    if (found >= 0) return -1;
    found = static_cast<int>(i);
  }
  return found;
}

Result<const TableShape*> StoreShape::table(const std::string& name) {
  if (auto found = tables_.find(name); found != tables_.end())
    return static_cast<const TableShape*>(found->second.get());
  auto shape = std::make_unique<TableShape>();
  shape->name = name;
  {
    auto info = StoreStatement::prepare(db_, "SELECT name, pk FROM pragma_table_info(?)");
    if (!info) return Error{info.error()};
    info.value().bind(1, name);
    int code;
    while ((code = info.value().step()) == SQLITE_ROW) {
      shape->columns.push_back(info.value().text(0));
      shape->primary.push_back(info.value().integer(1) > 0);
    }
    if (code != SQLITE_DONE) return Error{info.value().error()};
  }
  if (shape->columns.empty()) {
    tables_.emplace(name, nullptr);
    return static_cast<const TableShape*>(nullptr);
  }
  auto column_index = [&](const std::string& column) {
    for (std::size_t i = 0; i < shape->columns.size(); ++i)
      if (sqlite3_stricmp(shape->columns[i].c_str(), column.c_str()) == 0) return static_cast<int>(i);
    return -1;
  };
  shape->references.assign(shape->columns.size(), std::nullopt);
  {
    auto keys = StoreStatement::prepare(db_, "SELECT \"from\", \"table\" FROM pragma_foreign_key_list(?)");
    if (!keys) return Error{keys.error()};
    keys.value().bind(1, name);
    while (keys.value().step() == SQLITE_ROW) {
      int at = column_index(keys.value().text(0));
      if (at >= 0) shape->references[static_cast<std::size_t>(at)] = keys.value().text(1);
    }
  }
  {
    auto indexes = StoreStatement::prepare(
        db_,
        "SELECT il.name, ii.name FROM pragma_index_list(?) AS il, pragma_index_info(il.name) AS ii "
        "WHERE il.\"unique\" = 1 AND il.origin <> 'pk' ORDER BY il.name, ii.seqno");
    if (!indexes) return Error{indexes.error()};
    indexes.value().bind(1, name);
    std::string current;
    while (indexes.value().step() == SQLITE_ROW) {
      std::string index = indexes.value().text(0);
      if (index != current || shape->unique.empty()) {
        shape->unique.emplace_back();
        current = index;
      }
      shape->unique.back().push_back(column_index(indexes.value().text(1)));
    }
  }
  const TableShape* made = shape.get();
  tables_.emplace(name, std::move(shape));
  return made;
}

Result<std::vector<std::pair<std::string, int>>> StoreShape::referencing(const std::string& parent) {
  if (!names_) {
    names_.emplace();
    auto list = StoreStatement::prepare(db_, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name");
    if (!list) return Error{list.error()};
    while (list.value().step() == SQLITE_ROW) {
      std::string name = list.value().text(0);
      if (is_synced_table(name)) names_->push_back(std::move(name));
    }
  }
  std::vector<std::pair<std::string, int>> found;
  for (const std::string& name : *names_) {
    auto shape = table(name);
    if (!shape) return Error{shape.error()};
    if (!shape.value()) continue;
    for (std::size_t i = 0; i < shape.value()->references.size(); ++i) {
      const auto& target = shape.value()->references[i];
      if (target && sqlite3_stricmp(target->c_str(), parent.c_str()) == 0)
        found.emplace_back(name, static_cast<int>(i));
    }
  }
  return found;
}

}  // namespace tallyfern::budget_sync
