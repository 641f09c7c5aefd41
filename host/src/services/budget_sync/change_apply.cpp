#include "services/budget_sync/change_apply.h"

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "services/budget_sync/clock_book.h"
#include "services/budget_sync/store_shape.h"
#include "services/budget_sync/store_sql.h"
#include "services/sqlite_handles.h"

namespace tallyfern::budget_sync {
namespace {

constexpr char kNewerVersion[] =
    "Another computer changed this budget with a newer version of Tallyfern. Update Tallyfern here to go on "
    "syncing.";

// One change as read from the changeset, its values copied out.
struct Change {
  std::string table;
  int op = 0;
  std::vector<std::optional<Value>> before;  // per column; nullopt when the change does not carry it
  std::vector<std::optional<Value>> after;
};

class Applier {
 public:
  Applier(sqlite3* db, ClockBook book, std::string hlc)
      : db_(db), shape_(db), book_(std::move(book)), hlc_(std::move(hlc)) {}

  Status apply(Change& change);
  Status flag_splits();
  bool changed() const { return changed_; }

 private:
  Result<StoreStatement*> statement(const std::string& sql);
  std::string where_key(const TableShape& shape) const;
  Result<bool> exists(const TableShape& shape, const std::vector<Value>& key);
  Result<std::optional<std::string>> alias(const std::string& table, const std::string& key);
  Status redirect(const TableShape& shape, Change& change, std::vector<Value>& key);
  Status insert(const TableShape& shape, const Change& change, const std::vector<Value>& key);
  Status update(const TableShape& shape, const Change& change, const std::vector<Value>& key);
  Status remove(const TableShape& shape, const std::vector<Value>& key);
  Result<bool> try_insert(const TableShape& shape, const Change& change);
  Status merge_duplicate(const TableShape& shape, const Change& change, const std::vector<Value>& key);
  void note_split_owner(const Change& change, const std::vector<Value>& key);

  sqlite3* db_;
  StoreShape shape_;
  ClockBook book_;
  const std::string hlc_;
  bool changed_ = false;
  std::optional<bool> any_alias_;
  std::map<std::string, std::unique_ptr<StoreStatement>, std::less<>> statements_;
  std::set<std::int64_t> transactions_;
  std::set<std::int64_t> splits_;
};

Result<StoreStatement*> Applier::statement(const std::string& sql) {
  if (auto found = statements_.find(sql); found != statements_.end()) return found->second.get();
  auto prepared = StoreStatement::prepare(db_, sql);
  if (!prepared) return Error{prepared.error()};
  auto* made =
      statements_.emplace(sql, std::make_unique<StoreStatement>(std::move(prepared).value())).first->second.get();
  return made;
}

std::string Applier::where_key(const TableShape& shape) const {
  std::string where;
  for (std::size_t i = 0; i < shape.columns.size(); ++i) {
    if (!shape.primary[i]) continue;
    where += where.empty() ? " WHERE " : " AND ";
    where += quoted(shape.columns[i]) + " = ?";
  }
  return where;
}

Result<bool> Applier::exists(const TableShape& shape, const std::vector<Value>& key) {
  auto query = statement("SELECT 1 FROM " + quoted(shape.name) + where_key(shape));
  if (!query) return Error{query.error()};
  StoreStatement& found = *query.value();
  found.bind_all(key);
  int code = found.step();
  found.reset();
  if (code != SQLITE_ROW && code != SQLITE_DONE) return Error{sqlite3_errmsg(db_)};
  return code == SQLITE_ROW;
}

Result<std::optional<std::string>> Applier::alias(const std::string& table, const std::string& key) {
  if (!any_alias_) {
    auto some = read_value(db_, "SELECT 1 FROM sync_aliases LIMIT 1");
    if (!some) return Error{some.error()};
    any_alias_ = some.value().has_value();
  }
  if (!*any_alias_) return std::optional<std::string>();
  auto query = statement("SELECT to_pk FROM sync_aliases WHERE tbl = ? AND from_pk = ?");
  if (!query) return Error{query.error()};
  StoreStatement& found = *query.value();
  found.bind(1, table).bind(2, key);
  std::optional<std::string> target;
  if (found.step() == SQLITE_ROW) target = found.text(0);
  found.reset();
  return target;
}

// A row merged into another on this computer is reached under the other's
// key, and so are the rows that point at it.
Status Applier::redirect(const TableShape& shape, Change& change, std::vector<Value>& key) {
  auto target = alias(shape.name, key_text(key));
  if (!target) return Error{target.error()};
  if (target.value()) {
    auto values = parse_key_text(*target.value());
    if (values && values->size() == key.size()) {
      key = *values;
      std::size_t next = 0;
      for (std::size_t i = 0; i < shape.columns.size() && i < change.after.size(); ++i) {
        if (shape.primary[i] && change.after[i]) change.after[i] = key[next];
        if (shape.primary[i]) ++next;
      }
    }
  }
  for (std::size_t i = 0; i < change.after.size(); ++i) {
    const auto& parent = shape.references[i];
    if (!parent || !change.after[i] || !std::holds_alternative<std::int64_t>(*change.after[i])) continue;
    auto pointed = alias(*parent, key_text({*change.after[i]}));
    if (!pointed) return Error{pointed.error()};
    if (!pointed.value()) continue;
    auto values = parse_key_text(*pointed.value());
    if (values && values->size() == 1) change.after[i] = (*values)[0];
  }
  return {};
}

Result<bool> Applier::try_insert(const TableShape& shape, const Change& change) {
  std::string names, marks;
  std::vector<Value> values;
  for (std::size_t i = 0; i < change.after.size(); ++i) {
    if (!change.after[i]) continue;
    names += (names.empty() ? "" : ", ") + quoted(shape.columns[i]);
    marks += marks.empty() ? "?" : ", ?";
    values.push_back(*change.after[i]);
  }
  auto query = statement("INSERT INTO " + quoted(shape.name) + " (" + names + ") VALUES (" + marks + ")");
  if (!query) return Error{query.error()};
  StoreStatement& insert = *query.value();
  insert.bind_all(values);
  int code = insert.step();
  int extended = insert.extended_code();
  std::string failure = insert.error();
  insert.reset();
  if (code == SQLITE_DONE) return true;
  if (extended == SQLITE_CONSTRAINT_UNIQUE) return false;
  return Error{failure};
}

Status Applier::insert(const TableShape& shape, const Change& change, const std::vector<Value>& key) {
  const std::string row = key_text(key);
  auto clock = book_.row(shape.name, row);
  if (!clock) return Error{clock.error()};
  if (clock.value() && clock.value()->deleted) return {};
  auto present = exists(shape, key);
  if (!present) return Error{present.error()};
  // The same row arriving again (a batch sent twice) merges field by field.
  if (present.value()) return update(shape, change, key);

  auto inserted = try_insert(shape, change);
  if (!inserted) return Error{inserted.error()};
  if (!inserted.value()) return merge_duplicate(shape, change, key);
  changed_ = true;
  if (auto dropped = book_.drop_fields(shape.name, row); !dropped) return dropped;
  return book_.mark_row(shape.name, row, hlc_, false);
}

Status Applier::update(const TableShape& shape, const Change& change, const std::vector<Value>& key) {
  const std::string row = key_text(key);
  auto present = exists(shape, key);
  if (!present) return Error{present.error()};
  if (!present.value()) return {};  // deleted here: the delete stands

  std::string assignments;
  std::vector<Value> values;
  std::vector<std::size_t> won;
  for (std::size_t i = 0; i < change.after.size(); ++i) {
    if (shape.primary[i] || !change.after[i]) continue;
    auto local = book_.field(shape.name, row, shape.columns[i]);
    if (!local) return Error{local.error()};
    if (hlc_ <= local.value()) continue;
    assignments += (assignments.empty() ? "" : ", ") + quoted(shape.columns[i]) + " = ?";
    values.push_back(*change.after[i]);
    won.push_back(i);
  }
  if (won.empty()) return {};
  for (const Value& part : key) values.push_back(part);
  auto query = statement("UPDATE " + quoted(shape.name) + " SET " + assignments + where_key(shape));
  if (!query) return Error{query.error()};
  if (auto done = query.value()->bind_all(values).run(); !done) return done;
  changed_ = true;
  for (std::size_t i : won) {
    if (auto marked = book_.mark_field(shape.name, row, shape.columns[i], hlc_); !marked) return marked;
  }
  return {};
}

Status Applier::remove(const TableShape& shape, const std::vector<Value>& key) {
  const std::string row = key_text(key);
  auto present = exists(shape, key);
  if (!present) return Error{present.error()};
  if (present.value()) {
    auto query = statement("DELETE FROM " + quoted(shape.name) + where_key(shape));
    if (!query) return Error{query.error()};
    if (auto done = query.value()->bind_all(key).run(); !done) return done;
    changed_ = true;
  }
  if (auto dropped = book_.drop_fields(shape.name, row); !dropped) return dropped;
  return book_.mark_row(shape.name, row, hlc_, true);
}

// Two computers made a row with the same unique value. Every computer keeps
// the one made first (the earlier reading; a row from before sync counts as
// earliest) and folds the other into it.
Status Applier::merge_duplicate(const TableShape& shape, const Change& change, const std::vector<Value>& key) {
  const int id_column = shape.single_key();
  if (id_column < 0 || key.size() != 1)
    return Error{"A synced row clashes with a row of this computer in " + shape.name};
  std::optional<Value> local_id;
  for (const auto& columns : shape.unique) {
    std::string where;
    std::vector<Value> values;
    bool complete = true;
    for (int column : columns) {
      const auto& value = column >= 0 && static_cast<std::size_t>(column) < change.after.size()
                              ? change.after[static_cast<std::size_t>(column)]
                              : std::nullopt;
      if (!value || std::holds_alternative<std::monostate>(*value)) complete = false;
      if (!complete) break;
      where += (where.empty() ? " WHERE " : " AND ") + quoted(shape.columns[static_cast<std::size_t>(column)]) + " = ?";
      values.push_back(*value);
    }
    if (!complete) continue;
    auto found = read_value(db_,
                            "SELECT " + quoted(shape.columns[static_cast<std::size_t>(id_column)]) + " FROM " +
                                quoted(shape.name) + where + " LIMIT 1",
                            values);
    if (!found) return Error{found.error()};
    if (found.value()) {
      local_id = *found.value();
      break;
    }
  }
  if (!local_id) return Error{"A synced row clashes with a row of this computer in " + shape.name};

  const std::string local = key_text({*local_id});
  const std::string remote = key_text(key);
  auto local_clock = book_.row(shape.name, local);
  if (!local_clock) return Error{local_clock.error()};
  const std::string local_hlc = local_clock.value() ? local_clock.value()->hlc : std::string();
  if (local_hlc < hlc_) {
    any_alias_ = true;
    return run_sql(db_, "INSERT OR REPLACE INTO sync_aliases (tbl, from_pk, to_pk) VALUES (?, ?, ?)",
                   {shape.name, remote, local});
  }

  auto children = shape_.referencing(shape.name);
  if (!children) return Error{children.error()};
  for (const auto& [child, column] : children.value()) {
    auto child_shape = shape_.table(child);
    if (!child_shape) return Error{child_shape.error()};
    const std::string& name = child_shape.value()->columns[static_cast<std::size_t>(column)];
    if (auto moved =
            run_sql(db_, "UPDATE " + quoted(child) + " SET " + quoted(name) + " = ? WHERE " + quoted(name) + " = ?",
                    {key[0], *local_id});
        !moved) {
      return moved;
    }
  }
  if (auto gone = remove(shape, {*local_id}); !gone) return gone;
  for (const char* sql : {"UPDATE sync_aliases SET to_pk = ?3 WHERE tbl = ?1 AND to_pk = ?2",
                          "INSERT OR REPLACE INTO sync_aliases (tbl, from_pk, to_pk) VALUES (?1, ?2, ?3)"}) {
    if (auto noted = run_sql(db_, sql, {shape.name, local, remote}); !noted) return noted;
  }
  any_alias_ = true;
  auto inserted = try_insert(shape, change);
  if (!inserted) return Error{inserted.error()};
  if (!inserted.value()) return Error{"A synced row clashes with a row of this computer in " + shape.name};
  changed_ = true;
  return book_.mark_row(shape.name, remote, hlc_, false);
}

void Applier::note_split_owner(const Change& change, const std::vector<Value>& key) {
  if (change.table == "transactions" && key.size() == 1 && std::holds_alternative<std::int64_t>(key[0])) {
    transactions_.insert(std::get<std::int64_t>(key[0]));
  } else if (change.table == "transaction_splits" && key.size() == 1 && std::holds_alternative<std::int64_t>(key[0])) {
    splits_.insert(std::get<std::int64_t>(key[0]));
    // transaction_id is column 1; a delete or a move names the owner it leaves.
    if (change.before.size() > 1 && change.before[1] && std::holds_alternative<std::int64_t>(*change.before[1])) {
      transactions_.insert(std::get<std::int64_t>(*change.before[1]));
    }
  }
}

Status Applier::apply(Change& change) {
  if (!is_synced_table(change.table)) return {};
  auto shape = shape_.table(change.table);
  if (!shape) return Error{shape.error()};
  if (!shape.value() || change.after.size() > shape.value()->columns.size()) return Error{kNewerVersion};
  const TableShape& table = *shape.value();

  std::vector<Value> key;
  const auto& source = change.op == SQLITE_INSERT ? change.after : change.before;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (table.primary[i]) key.push_back(source[i].value_or(Value()));
  }
  if (auto redirected = redirect(table, change, key); !redirected) return redirected;
  note_split_owner(change, key);
  switch (change.op) {
    case SQLITE_INSERT:
      return insert(table, change, key);
    case SQLITE_UPDATE:
      return update(table, change, key);
    case SQLITE_DELETE:
      return remove(table, key);
    default:
      return {};
  }
}

// Parts are positive and add up to the transaction's amount without its sign.
Status Applier::flag_splits() {
  if (transactions_.empty() && splits_.empty()) return {};
  auto splits_table = shape_.table("transaction_splits");
  if (!splits_table) return Error{splits_table.error()};
  if (!splits_table.value()) return {};
  for (std::int64_t split : splits_) {
    auto owner = read_value(db_, "SELECT transaction_id FROM transaction_splits WHERE id = ?", {split});
    if (!owner) return Error{owner.error()};
    if (owner.value() && std::holds_alternative<std::int64_t>(*owner.value()))
      transactions_.insert(std::get<std::int64_t>(*owner.value()));
  }
  auto check = StoreStatement::prepare(db_,
                                       "SELECT t.amount, count(s.id), coalesce(sum(s.amount), 0) FROM transactions t "
                                       "LEFT JOIN transaction_splits s ON s.transaction_id = t.id WHERE t.id = ?");
  if (!check) return Error{check.error()};
  auto flag = StoreStatement::prepare(db_,
                                      "INSERT OR IGNORE INTO sync_split_flags (transaction_id, flagged_at) "
                                      "VALUES (?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))");
  auto clear = StoreStatement::prepare(db_, "DELETE FROM sync_split_flags WHERE transaction_id = ?");
  if (!flag) return Error{flag.error()};
  if (!clear) return Error{clear.error()};
  for (std::int64_t transaction : transactions_) {
    StoreStatement& row = check.value();
    row.bind(1, transaction);
    int code = row.step();
    if (code != SQLITE_ROW) {
      row.reset();
      return Error{sqlite3_errmsg(db_)};
    }
    const bool split = !row.is_null(0) && row.integer(1) > 0;
    const bool adds_up = std::llround(std::fabs(row.real(0)) * 100) == std::llround(row.real(2) * 100);
    row.reset();
    StoreStatement& mark = split && !adds_up ? flag.value() : clear.value();
    if (auto done = mark.bind(1, transaction).run(); !done) return done;
  }
  return {};
}

Result<Change> read_change(sqlite3_changeset_iter* iter) {
  const char* table = nullptr;
  int columns = 0, op = 0, indirect = 0;
  if (int code = sqlite3changeset_op(iter, &table, &columns, &op, &indirect); code != SQLITE_OK) {
    return Error{sqlite3_errstr(code)};
  }
  Change change{table ? table : "", op, {}, {}};
  change.before.resize(static_cast<std::size_t>(columns));
  change.after.resize(static_cast<std::size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    sqlite3_value* value = nullptr;
    if (op != SQLITE_INSERT && sqlite3changeset_old(iter, i, &value) == SQLITE_OK && value)
      change.before[static_cast<std::size_t>(i)] = value_of(value);
    value = nullptr;
    if (op != SQLITE_DELETE && sqlite3changeset_new(iter, i, &value) == SQLITE_OK && value)
      change.after[static_cast<std::size_t>(i)] = value_of(value);
  }
  return change;
}

}  // namespace

Result<ApplyReport> apply_batch(sqlite3* db, std::span<const unsigned char> changeset, const std::string& hlc) {
  auto book = ClockBook::open(db);
  if (!book) return Error{book.error()};
  Applier applier(db, std::move(book).value(), hlc);
  // The changeset lists changes table by table, so a row may arrive before
  // the row it points at; the keys are checked at commit.
  if (auto deferred = exec_sql(db, "PRAGMA defer_foreign_keys = ON"); !deferred) return Error{deferred.error()};
  sqlite3_changeset_iter* raw = nullptr;
  if (int code = sqlite3changeset_start(&raw, static_cast<int>(changeset.size()),
                                        const_cast<unsigned char*>(changeset.data()));
      code != SQLITE_OK) {
    return Error{"A change from the synced budget is damaged."};
  }
  SqliteChangesetIter iter(raw);
  int code;
  while ((code = sqlite3changeset_next(raw)) == SQLITE_ROW) {
    auto change = read_change(raw);
    if (!change) return Error{change.error()};
    if (auto applied = applier.apply(change.value()); !applied) return Error{applied.error()};
  }
  if (code != SQLITE_DONE) return Error{"A change from the synced budget is damaged."};
  if (auto flagged = applier.flag_splits(); !flagged) return Error{flagged.error()};
  return ApplyReport{applier.changed()};
}

}  // namespace tallyfern::budget_sync
