#include "services/sql_service.h"

#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "core/export_snapshot.h"
#include "services/budget_sync/change_capture.h"
#include "services/sql_backup.h"
#include "services/sql_statement.h"

namespace tallyfern {
namespace {

constexpr std::string_view kScheme = "sqlite:";
// Where kept backups live, inside the data directory.
constexpr std::string_view kBackupFolder = "backups";

Result<nlohmann::json> run_statements(sqlite3* connection, const nlohmann::json& statements) {
  auto results = nlohmann::json::array();
  for (const auto& statement : statements) {
    auto done = sql::execute_script(connection, statement.at("query").get<std::string>(),
                                    statement.value("values", nlohmann::json::array()));
    if (!done) return Error{done.error()};
    results.push_back(std::move(done.value()));
  }
  return results;
}

}  // namespace

SqlService::SqlService(std::filesystem::path data_dir, Dispatcher dispatch, std::size_t pool_size,
                       std::vector<std::filesystem::path> file_scope, std::chrono::milliseconds time_limit)
    : data_dir_(std::move(data_dir)),
      dispatch_(std::move(dispatch)),
      pool_size_(pool_size == 0 ? 1 : pool_size),
      guard_(std::make_shared<const sql::Guard>(file_scope.empty() ? std::vector{data_dir_} : std::move(file_scope),
                                                time_limit)),
      // As many workers as connections per pool, so a worker never waits for
      // a connection of a pool it does not hold.
      workers_(pool_size_) {}

SqlService::~SqlService() = default;

void SqlService::load(std::string db, Done<std::string> done) {
  post(std::move(done), [this, db = std::move(db)] { return open(db); });
}

void SqlService::select(std::string db, std::string sql, nlohmann::json values, Done<nlohmann::json> done) {
  post(std::move(done), [this, db = std::move(db), sql = std::move(sql), values = std::move(values)] {
    return run(db, [&](sqlite3* connection) { return sql::select_rows(connection, sql, values); });
  });
}

void SqlService::execute(std::string db, std::string sql, nlohmann::json values, Done<nlohmann::json> done) {
  execute(std::move(db), std::move(sql), std::move(values), std::nullopt, std::move(done));
}

void SqlService::execute(std::string db, std::string sql, nlohmann::json values, std::optional<SqlHistory::Step> step,
                         Done<nlohmann::json> done) {
  post(std::move(done), [this, db = std::move(db), sql = std::move(sql), values = std::move(values),
                         step = std::move(step)] {
    return run(db, [&](sqlite3* connection) -> Result<nlohmann::json> {
      auto statements = [&] { return sql::execute_script(connection, sql, values); };
      if (step) return history_on(connection, db).record(*step, statements);
      // Without a step the statements stay outside any transaction, as they
      // always have, unless budget sync records them: then they commit
      // together with their outgoing batch.
      if (!capturing(db)) return statements();
      return sql::in_write_transaction(connection, [&] { return budget_sync::run_captured(connection, statements); });
    });
  });
}

void SqlService::batch(std::string db, nlohmann::json statements, Done<nlohmann::json> done) {
  batch(std::move(db), std::move(statements), std::nullopt, std::move(done));
}

void SqlService::batch(std::string db, nlohmann::json statements, std::optional<SqlHistory::Step> step,
                       Done<nlohmann::json> done) {
  post(std::move(done), [this, db = std::move(db), statements = std::move(statements), step = std::move(step)] {
    return run(db, [&](sqlite3* connection) -> Result<nlohmann::json> {
      if (!statements.is_array()) return Error{"statements must be a list"};
      auto work = [&] { return run_statements(connection, statements); };
      if (step) return history_on(connection, db).record(*step, work);
      if (!capturing(db)) return sql::in_write_transaction(connection, work);
      return sql::in_write_transaction(connection, [&] { return budget_sync::run_captured(connection, work); });
    });
  });
}

void SqlService::undo(std::string db, Done<nlohmann::json> done) {
  post(std::move(done), [this, db = std::move(db)] {
    return run(db, [&](sqlite3* connection) { return history_on(connection, db).undo(); });
  });
}

void SqlService::redo(std::string db, Done<nlohmann::json> done) {
  post(std::move(done), [this, db = std::move(db)] {
    return run(db, [&](sqlite3* connection) { return history_on(connection, db).redo(); });
  });
}

void SqlService::history(std::string db, Done<nlohmann::json> done) {
  post(std::move(done), [this, db = std::move(db)] {
    return run(db, [](sqlite3* connection) { return SqlHistory(connection).peek(); });
  });
}

void SqlService::run_on(std::string db, std::function<Result<nlohmann::json>(sqlite3*)> work,
                        Done<nlohmann::json> done) {
  post(std::move(done), [this, db = std::move(db), work = std::move(work)] { return run(db, work); });
}

void SqlService::capture_changes(const std::string& db, bool on) {
  std::lock_guard lock(mutex_);
  if (on)
    capturing_.insert(db);
  else
    capturing_.erase(db);
}

bool SqlService::capturing(const std::string& db) {
  std::lock_guard lock(mutex_);
  return capturing_.contains(db);
}

// A history whose calls budget sync also records, when it does for db.
SqlHistory SqlService::history_on(sqlite3* connection, const std::string& db) {
  if (!capturing(db)) return SqlHistory(connection);
  return SqlHistory(connection, [connection](const std::function<Result<nlohmann::json>()>& work) {
    return budget_sync::run_captured(connection, work);
  });
}

void SqlService::snapshot(std::string db, std::string name, Done<std::string> done) {
  post(std::move(done), [this, db = std::move(db), name = std::move(name)]() -> Result<std::string> {
    // Only a snapshot's own name: the page picks no path of its own.
    if (!is_export_snapshot_name(name)) return Error{"invalid snapshot name " + name};
    auto copied = run(db, [&](sqlite3* connection) -> Result<nlohmann::json> {
      auto copy = sql::copy_database(connection, data_dir_ / name);
      if (!copy) return Error{copy.error()};
      return nlohmann::json(nullptr);
    });
    if (!copied) return Error{copied.error()};
    return name;
  });
}

void SqlService::backup(std::string db, std::string name, Done<nlohmann::json> done) {
  post(std::move(done), [this, db = std::move(db), name = std::move(name)]() -> Result<nlohmann::json> {
    if (!sql::is_backup_name(name)) return Error{"invalid backup name " + name};
    const auto folder = data_dir_ / kBackupFolder;
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) return Error{"cannot create " + folder.string() + ": " + failure.message()};
    const auto target = folder / name;
    auto copied = run(db, [&](sqlite3* connection) -> Result<nlohmann::json> {
      auto copy = sql::copy_database(connection, target);
      if (!copy) return Error{copy.error()};
      return nlohmann::json(nullptr);
    });
    if (!copied) return Error{copied.error()};
    // Checked after the connection is back in its pool: the copy is a file of its own.
    auto checked = sql::quick_check(target);
    if (!checked) {
      std::filesystem::remove(target, failure);
      return Error{checked.error()};
    }
    auto size = std::filesystem::file_size(target, failure);
    if (failure) return Error{"cannot read the copy's size: " + failure.message()};
    return nlohmann::json{{"name", name}, {"size", size}};
  });
}

void SqlService::backups(Done<nlohmann::json> done) {
  post(std::move(done), [this]() -> Result<nlohmann::json> {
    std::map<std::string, std::uintmax_t> found;
    std::error_code failure;
    const auto folder = data_dir_ / kBackupFolder;
    if (!std::filesystem::is_directory(folder, failure)) return nlohmann::json::array();
    for (const auto& entry : std::filesystem::directory_iterator(folder, failure)) {
      std::string name = entry.path().filename().string();
      std::error_code unreadable;
      if (!sql::is_backup_name(name) || !entry.is_regular_file(unreadable)) continue;
      auto size = entry.file_size(unreadable);
      if (!unreadable) found.emplace(std::move(name), size);
    }
    if (failure) return Error{"cannot list " + folder.string() + ": " + failure.message()};
    auto listed = nlohmann::json::array();
    for (const auto& [name, size] : found) listed.push_back({{"name", name}, {"size", size}});
    return listed;
  });
}

void SqlService::close(std::optional<std::string> db, Done<bool> done) {
  post(std::move(done), [this, db = std::move(db)] { return close_pools(db); });
}

// Runs work on a worker and hands its result to the dispatcher. Nothing
// thrown may leave the worker: it becomes the call's error.
template <typename T, typename Work>
void SqlService::post(Done<T> done, Work work) {
  workers_.post([this, done = std::move(done), work = std::move(work)]() mutable {
    Result<T> result = Error{"internal error"};
    try {
      result = work();
    } catch (const std::exception& error) {
      result = Error{error.what()};
    }
    dispatch_([done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
  });
}

// The name stays inside the data directory: relative, without "..".
Result<std::filesystem::path> SqlService::file_for(const std::string& db) const {
  std::string_view name(db);
  if (!name.starts_with(kScheme)) return Error{"invalid database name " + db + ": expected sqlite:NAME"};
  name.remove_prefix(kScheme.size());
  std::filesystem::path relative(name);
  bool escapes = relative.empty() || relative.is_absolute() || name.find('\0') != std::string_view::npos;
  for (const auto& part : relative) escapes = escapes || part == "..";
  if (escapes) return Error{"invalid database name " + db + ": NAME must be a file inside the data directory"};
  return data_dir_ / relative;
}

Result<std::string> SqlService::open(const std::string& db) {
  auto file = file_for(db);
  if (!file) return Error{file.error()};
  {
    std::lock_guard lock(mutex_);
    if (pools_.contains(db)) return db;
  }
  std::error_code failure;
  std::filesystem::create_directories(file.value().parent_path(), failure);
  if (failure) return Error{"cannot create " + file.value().parent_path().string() + ": " + failure.message()};

  // Opening one connection now creates the file and reports a file that
  // cannot be opened at load rather than at the first statement.
  auto pool = SqlitePool::create(db, file.value(), pool_size_, guard_);
  if (auto lease = pool->acquire(); !lease) return Error{lease.error()};
  std::lock_guard lock(mutex_);
  pools_.try_emplace(db, std::move(pool));  // a concurrent load may have won; its pool stays
  return db;
}

Result<nlohmann::json> SqlService::run(const std::string& db,
                                       const std::function<Result<nlohmann::json>(sqlite3*)>& work) {
  std::shared_ptr<SqlitePool> pool;
  {
    std::lock_guard lock(mutex_);
    auto found = pools_.find(db);
    if (found == pools_.end()) return Error{"database " + db + " is not loaded"};
    pool = found->second;
  }
  auto lease = pool->acquire();
  if (!lease) return Error{lease.error()};
  sql::PageCallDeadline deadline(guard_->time_limit());
  return work(lease.value().get());
}

Result<bool> SqlService::close_pools(const std::optional<std::string>& db) {
  std::vector<std::shared_ptr<SqlitePool>> closing;
  {
    std::lock_guard lock(mutex_);
    if (db) {
      auto found = pools_.find(*db);
      if (found == pools_.end()) return Error{"database " + *db + " is not loaded"};
      closing.push_back(std::move(found->second));
      pools_.erase(found);
      capturing_.erase(*db);
    } else {
      for (auto& [name, pool] : pools_) closing.push_back(std::move(pool));
      pools_.clear();
      capturing_.clear();
    }
  }
  for (const auto& pool : closing) pool->close();
  return true;
}

}  // namespace tallyfern
