#include "services/sql_history.h"

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "services/sqlite_handles.h"

namespace tallyfern {
namespace {

using nlohmann::json;
using Bytes = std::vector<unsigned char>;
using Bound = std::variant<std::int64_t, std::string_view, std::span<const unsigned char>>;

// The history's own table: never recorded, and a store without it has no history.
constexpr char kHistoryTable[] = "undo_steps";

const char* kind_text(SqlHistory::Kind kind) { return kind == SqlHistory::Kind::kSync ? "sync" : "page"; }

// One row of undo_steps, without its changeset.
struct StoredStep {
  std::int64_t id = 0;
  std::int64_t position = 0;
  std::string token;
  std::string label;
  std::string kind;

  json summary() const { return {{"label", label}, {"kind", kind}}; }
};

// Leaves the connection in autocommit mode on every road out of a call, as
// the pool expects it back.
class RollbackOnExit {
 public:
  explicit RollbackOnExit(sqlite3* db) : db_(db) {}
  ~RollbackOnExit() {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  RollbackOnExit(const RollbackOnExit&) = delete;
  RollbackOnExit& operator=(const RollbackOnExit&) = delete;

 private:
  sqlite3* db_;
};

// The first conflict an apply meets; every conflict aborts the whole apply.
struct Conflict {
  bool found = false;
  std::string table;

  int note(sqlite3_changeset_iter* change) {
    if (!found) {
      found = true;
      const char* name = nullptr;
      int columns = 0, op = 0, indirect = 0;
      if (sqlite3changeset_op(change, &name, &columns, &op, &indirect) == SQLITE_OK && name) table = name;
    }
    return SQLITE_CHANGESET_ABORT;
  }
};

int conflict_cb(void* conflict, int, sqlite3_changeset_iter* change) {
  return static_cast<Conflict*>(conflict)->note(change);
}

// Derived tables are named *_cache: the store's triggers keep them right, and
// an undo's apply fires those triggers again, so a step never records them.
constexpr std::string_view kDerivedSuffix = "_cache";

bool is_derived(std::string_view table) {
  return table.size() >= kDerivedSuffix.size() &&
         sqlite3_strnicmp(table.data() + table.size() - kDerivedSuffix.size(), kDerivedSuffix.data(),
                          static_cast<int>(kDerivedSuffix.size())) == 0;
}

// sync_* tables are budget sync's bookkeeping, written in the same
// transaction as the step: undoing a step is a change of its own to send.
int record_table_cb(void*, const char* table) {
  return sqlite3_stricmp(table, kHistoryTable) != 0 && !is_derived(table) && sqlite3_strnicmp(table, "sync_", 5) != 0;
}

Status exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Error{sqlite3_errmsg(db)};
  return {};
}

// The host's own statements; values bound without copies, so they must
// outlive the statement's steps.
Result<SqliteStatement> prepare(sqlite3* db, const char* sql, std::initializer_list<Bound> values = {}) {
  sqlite3_stmt* raw = nullptr;
  int code = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  SqliteStatement statement(raw);
  if (code != SQLITE_OK) return Error{sqlite3_errmsg(db)};
  int index = 0;
  for (const Bound& value : values) {
    ++index;
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
      code = sqlite3_bind_int64(raw, index, *number);
    } else if (const auto* text = std::get_if<std::string_view>(&value)) {
      code = sqlite3_bind_text64(raw, index, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
    } else {
      const auto& bytes = std::get<std::span<const unsigned char>>(value);
      code = sqlite3_bind_blob64(raw, index, bytes.data(), bytes.size(), SQLITE_STATIC);
    }
    if (code != SQLITE_OK) return Error{sqlite3_errmsg(db)};
  }
  return statement;
}

Status write(sqlite3* db, const char* sql, std::initializer_list<Bound> values = {}) {
  auto statement = prepare(db, sql, values);
  if (!statement) return Error{statement.error()};
  if (sqlite3_step(statement.value().get()) != SQLITE_DONE) return Error{sqlite3_errmsg(db)};
  return {};
}

// The first column of the one row sql answers; nullopt for NULL or no row.
Result<std::optional<std::int64_t>> read_number(sqlite3* db, const char* sql,
                                                std::initializer_list<Bound> values = {}) {
  auto statement = prepare(db, sql, values);
  if (!statement) return Error{statement.error()};
  sqlite3_stmt* raw = statement.value().get();
  int code = sqlite3_step(raw);
  if (code == SQLITE_DONE) return std::optional<std::int64_t>();
  if (code != SQLITE_ROW) return Error{sqlite3_errmsg(db)};
  if (sqlite3_column_type(raw, 0) == SQLITE_NULL) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(sqlite3_column_int64(raw, 0));
}

Result<bool> has_history(sqlite3* db) {
  auto found = read_number(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?", {kHistoryTable});
  if (!found) return Error{found.error()};
  return found.value().has_value();
}

std::string column_text(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))) : std::string();
}

// The step undo (the newest done one) or redo (the oldest undone one) takes next.
Result<std::optional<StoredStep>> next_step(sqlite3* db, bool undone) {
  auto statement = prepare(db, undone ? "SELECT id, position, token, label, kind FROM undo_steps WHERE undone = 1 "
                                        "ORDER BY position ASC LIMIT 1"
                                      : "SELECT id, position, token, label, kind FROM undo_steps WHERE undone = 0 "
                                        "ORDER BY position DESC LIMIT 1");
  if (!statement) return Error{statement.error()};
  sqlite3_stmt* raw = statement.value().get();
  int code = sqlite3_step(raw);
  if (code == SQLITE_DONE) return std::optional<StoredStep>();
  if (code != SQLITE_ROW) return Error{sqlite3_errmsg(db)};
  return std::optional<StoredStep>(StoredStep{sqlite3_column_int64(raw, 0), sqlite3_column_int64(raw, 1),
                                              column_text(raw, 2), column_text(raw, 3), column_text(raw, 4)});
}

Result<Bytes> changeset_of(sqlite3* db, std::int64_t id) {
  auto statement = prepare(db, "SELECT changeset FROM undo_steps WHERE id = ?", {id});
  if (!statement) return Error{statement.error()};
  sqlite3_stmt* raw = statement.value().get();
  if (sqlite3_step(raw) != SQLITE_ROW) return Error{sqlite3_errmsg(db)};
  const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(raw, 0));
  return Bytes(data, data + sqlite3_column_bytes(raw, 0));
}

// Runs work with a session on every table of "main" but the history's own and
// answers work's answer with what it changed.
Result<std::pair<json, Bytes>> run_recorded(sqlite3* db, const std::function<Result<json>()>& work) {
  sqlite3_session* raw = nullptr;
  if (int code = sqlite3session_create(db, "main", &raw); code != SQLITE_OK) return Error{sqlite3_errstr(code)};
  SqliteSession session(raw);
  sqlite3session_table_filter(raw, record_table_cb, nullptr);
  if (int code = sqlite3session_attach(raw, nullptr); code != SQLITE_OK) return Error{sqlite3_errstr(code)};

  auto answer = work();
  if (!answer) return Error{answer.error()};

  int size = 0;
  void* data = nullptr;
  int code = sqlite3session_changeset(raw, &size, &data);
  SqliteBuffer changeset(data);
  if (code != SQLITE_OK) return Error{sqlite3_errstr(code)};
  const auto* bytes = static_cast<const unsigned char*>(data);
  return std::pair{std::move(answer).value(), size > 0 ? Bytes(bytes, bytes + size) : Bytes()};
}

// Drops the oldest steps, never keep, until the history is within its limits.
Status prune(sqlite3* db, std::int64_t keep) {
  auto count = read_number(db, "SELECT count(*) FROM undo_steps");
  auto bytes = read_number(db, "SELECT coalesce(sum(length(changeset)), 0) FROM undo_steps");
  if (!count) return Error{count.error()};
  if (!bytes) return Error{bytes.error()};
  auto steps = count.value().value_or(0);
  auto total = bytes.value().value_or(0);
  if (steps <= static_cast<std::int64_t>(SqlHistory::kMaxSteps) && total <= SqlHistory::kMaxBytes) return {};

  std::vector<std::int64_t> dropped;
  {
    auto oldest = prepare(db, "SELECT id, length(changeset) FROM undo_steps WHERE id <> ? ORDER BY position", {keep});
    if (!oldest) return Error{oldest.error()};
    sqlite3_stmt* raw = oldest.value().get();
    while (steps > static_cast<std::int64_t>(SqlHistory::kMaxSteps) || total > SqlHistory::kMaxBytes) {
      int code = sqlite3_step(raw);
      if (code == SQLITE_DONE) break;
      if (code != SQLITE_ROW) return Error{sqlite3_errmsg(db)};
      dropped.push_back(sqlite3_column_int64(raw, 0));
      --steps;
      total -= sqlite3_column_int64(raw, 1);
    }
  }
  for (std::int64_t id : dropped) {
    if (auto done = write(db, "DELETE FROM undo_steps WHERE id = ?", {id}); !done) return done;
  }
  return {};
}

// Folds changes into the stored step id: one step for an action of many calls.
Status combine(sqlite3* db, std::int64_t id, const Bytes& changes) {
  auto older = changeset_of(db, id);
  if (!older) return Error{older.error()};
  sqlite3_changegroup* raw = nullptr;
  if (int code = sqlite3changegroup_new(&raw); code != SQLITE_OK) return Error{sqlite3_errstr(code)};
  SqliteChangegroup group(raw);
  // The changegroup only reads its inputs.
  for (const Bytes* part : {&std::as_const(older.value()), &changes}) {
    int code = sqlite3changegroup_add(raw, static_cast<int>(part->size()), const_cast<unsigned char*>(part->data()));
    if (code != SQLITE_OK) return Error{sqlite3_errstr(code)};
  }
  int size = 0;
  void* data = nullptr;
  int code = sqlite3changegroup_output(raw, &size, &data);
  SqliteBuffer combined(data);
  if (code != SQLITE_OK) return Error{sqlite3_errstr(code)};
  // Calls that together changed nothing (a row added, then removed) leave no step.
  if (size == 0) return write(db, "DELETE FROM undo_steps WHERE id = ?", {id});
  std::span<const unsigned char> bytes(static_cast<const unsigned char*>(data), static_cast<std::size_t>(size));
  if (auto done = write(db, "UPDATE undo_steps SET changeset = ? WHERE id = ?", {bytes, id}); !done) return done;
  return prune(db, id);
}

// Stores changes as step: added to the newest done step of the same token, or
// as a new step. A page's new step ends the redo branch; a sync's goes below
// it, so that the user can still redo what they undid before the sync.
Status store(sqlite3* db, const SqlHistory::Step& step, const Bytes& changes) {
  const bool sync = step.kind == SqlHistory::Kind::kSync;
  auto newest = next_step(db, false);
  if (!newest) return Error{newest.error()};
  if (newest.value() && newest.value()->token == step.token) {
    auto above = read_number(db, "SELECT 1 FROM undo_steps WHERE undone = 1 AND position > ? LIMIT 1",
                             {newest.value()->position});
    if (!above) return Error{above.error()};
    if (!above.value() || sync) return combine(db, newest.value()->id, changes);
  }

  auto lowest_undone = read_number(db, "SELECT min(position) FROM undo_steps WHERE undone = 1");
  if (!lowest_undone) return Error{lowest_undone.error()};
  std::optional<std::int64_t> position;
  if (sync && lowest_undone.value()) {
    position = lowest_undone.value();
    if (auto done = write(db, "UPDATE undo_steps SET position = position + 1 WHERE undone = 1"); !done) return done;
  } else {
    if (!sync) {
      if (auto done = write(db, "DELETE FROM undo_steps WHERE undone = 1"); !done) return done;
    }
    auto next = read_number(db, "SELECT coalesce(max(position), 0) + 1 FROM undo_steps");
    if (!next) return Error{next.error()};
    position = next.value();
  }
  auto inserted = write(db,
                        "INSERT INTO undo_steps (position, token, label, kind, changeset, created_at) "
                        "VALUES (?, ?, ?, ?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))",
                        {position.value_or(1), step.token, step.label, kind_text(step.kind), std::span(changes)});
  if (!inserted) return inserted;
  return prune(db, sqlite3_last_insert_rowid(db));
}

}  // namespace

Result<json> SqlHistory::record(const Step& step, const std::function<Result<json>()>& work) {
  RollbackOnExit rollback(connection_);
  if (auto begun = exec(connection_, "BEGIN IMMEDIATE"); !begun) return Error{begun.error()};
  auto present = has_history(connection_);
  if (!present) return Error{present.error()};
  if (!present.value())
    return Error{"cannot record \"" + step.label + "\" for undo: the store has no undo_steps table"};

  auto recorded = run_recorded(connection_, [&] { return around(work); });
  if (!recorded) return Error{recorded.error()};
  auto& [answer, changes] = recorded.value();
  if (!changes.empty()) {
    // The history's own INSERT must not become the id the connection reports next.
    const sqlite3_int64 last_insert = sqlite3_last_insert_rowid(connection_);
    if (auto stored = store(connection_, step, changes); !stored) return Error{stored.error()};
    sqlite3_set_last_insert_rowid(connection_, last_insert);
  }
  if (auto committed = exec(connection_, "COMMIT"); !committed) return Error{committed.error()};
  return std::move(answer);
}

Result<json> SqlHistory::undo() { return move(Direction::kUndo); }

Result<json> SqlHistory::redo() { return move(Direction::kRedo); }

// No undo session lives on the connection here, so the apply itself is never
// recorded as a step; around may record it for budget sync.
Result<json> SqlHistory::move(Direction direction) {
  const bool undo = direction == Direction::kUndo;
  RollbackOnExit rollback(connection_);
  if (auto begun = exec(connection_, "BEGIN IMMEDIATE"); !begun) return Error{begun.error()};
  auto present = has_history(connection_);
  if (!present) return Error{present.error()};
  if (!present.value()) return json{{"outcome", "empty"}};
  auto next = next_step(connection_, !undo);
  if (!next) return Error{next.error()};
  if (!next.value()) return json{{"outcome", "empty"}};
  const StoredStep& step = *next.value();

  auto recorded = changeset_of(connection_, step.id);
  if (!recorded) return Error{recorded.error()};
  Bytes& changes = recorded.value();
  SqliteBuffer inverted;
  int size = static_cast<int>(changes.size());
  void* data = changes.data();
  if (undo) {
    if (int code = sqlite3changeset_invert(size, changes.data(), &size, &data); code != SQLITE_OK) {
      return Error{sqlite3_errstr(code)};
    }
    inverted.reset(data);
  }

  // Without SQLITE_CHANGESETAPPLY_NOSAVEPOINT the apply runs in a savepoint of
  // its own, which an aborting conflict rolls back whole.
  Conflict conflict;
  int code = SQLITE_OK;
  auto applied = around([&]() -> Result<json> {
    code = sqlite3changeset_apply_v2(connection_, size, data, nullptr, conflict_cb, &conflict, nullptr, nullptr, 0);
    return json(nullptr);
  });
  if (!applied) return Error{applied.error()};
  if (code == SQLITE_OK) {
    auto marked = write(connection_, "UPDATE undo_steps SET undone = ? WHERE id = ?", {std::int64_t{undo}, step.id});
    if (!marked) return Error{marked.error()};
    if (auto committed = exec(connection_, "COMMIT"); !committed) return Error{committed.error()};
    return json{{"outcome", undo ? "undone" : "redone"}, {"label", step.label}, {"kind", step.kind}};
  }
  if (!conflict.found) return Error{sqlite3_errmsg(connection_)};

  // The step can never apply again. A refused redo takes the steps that were
  // undone after it along: each of them was made on top of it.
  auto by_sync = read_number(connection_, "SELECT 1 FROM undo_steps WHERE kind = 'sync' AND id > ? LIMIT 1", {step.id});
  if (!by_sync) return Error{by_sync.error()};
  auto dropped = undo
                     ? write(connection_, "DELETE FROM undo_steps WHERE id = ?", {step.id})
                     : write(connection_, "DELETE FROM undo_steps WHERE undone = 1 AND position >= ?", {step.position});
  if (!dropped) return Error{dropped.error()};
  if (auto committed = exec(connection_, "COMMIT"); !committed) return Error{committed.error()};
  return json{{"outcome", "refused"},
              {"label", step.label},
              {"kind", step.kind},
              {"table", conflict.table},
              {"changedBySync", by_sync.value().has_value()}};
}

Result<json> SqlHistory::peek() {
  RollbackOnExit rollback(connection_);
  // One read transaction, so both answers come from the same history.
  if (auto begun = exec(connection_, "BEGIN"); !begun) return Error{begun.error()};
  json answer{{"undo", nullptr}, {"redo", nullptr}};
  auto present = has_history(connection_);
  if (!present) return Error{present.error()};
  if (!present.value()) return answer;
  for (bool undone : {false, true}) {
    auto next = next_step(connection_, undone);
    if (!next) return Error{next.error()};
    if (next.value()) answer[undone ? "redo" : "undo"] = next.value()->summary();
  }
  return answer;
}

}  // namespace tallyfern
