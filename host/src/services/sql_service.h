#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/result.h"
#include "services/dispatcher.h"
#include "services/sql_guard.h"
#include "services/sql_history.h"
#include "services/sqlite_pool.h"
#include "services/worker_pool.h"

namespace tallyfern {

// The SQL service of the pages. A database is named "sqlite:NAME", NAME being
// a relative path inside the data directory. Each loaded name has a pool of
// connections; statements run on worker threads and every call answers
// exactly once, through the dispatcher. See sql_statement.h for how values
// are bound and rows answered.
class SqlService {
 public:
  template <typename T>
  using Done = std::function<void(Result<T>)>;

  static constexpr std::size_t kDefaultPoolSize = 4;
  // Long enough for a VACUUM INTO of a large store, short enough that a
  // runaway query does not hold a page for good.
  static constexpr std::chrono::milliseconds kDefaultTimeLimit = std::chrono::seconds(60);

  // data_dir is created when a database is first loaded. VACUUM INTO may
  // write only inside file_scope (the data directory when empty); each call's
  // statements are interrupted once they run longer than time_limit.
  SqlService(std::filesystem::path data_dir, Dispatcher dispatch, std::size_t pool_size = kDefaultPoolSize,
             std::vector<std::filesystem::path> file_scope = {},
             std::chrono::milliseconds time_limit = kDefaultTimeLimit);
  // Finishes the calls already made, then closes every connection.
  ~SqlService();

  SqlService(const SqlService&) = delete;
  SqlService& operator=(const SqlService&) = delete;

  // Opens the database, creating the file in write-ahead-log mode when it is
  // new. Answers the name as given. Loading a loaded name changes nothing.
  void load(std::string db, Done<std::string> done);
  // Answers the rows of one statement.
  void select(std::string db, std::string sql, nlohmann::json values, Done<nlohmann::json> done);
  // Answers {"rowsAffected", "lastInsertId"} read on the connection that ran
  // the statements, right after them.
  void execute(std::string db, std::string sql, nlohmann::json values, Done<nlohmann::json> done);
  // As above; with a step, the statements run in one transaction and what
  // they change becomes an undoable step (see sql_history.h).
  void execute(std::string db, std::string sql, nlohmann::json values, std::optional<SqlHistory::Step> step,
               Done<nlohmann::json> done);
  // Runs statements, a list of {"query", "values"}, in order inside one
  // database transaction on one connection: all of them commit, or none does.
  // Answers the list of {"rowsAffected", "lastInsertId"}, one per statement;
  // the first failure rolls everything back and becomes the call's error.
  void batch(std::string db, nlohmann::json statements, Done<nlohmann::json> done);
  // As above; with a step, what the statements change becomes an undoable step.
  void batch(std::string db, nlohmann::json statements, std::optional<SqlHistory::Step> step,
             Done<nlohmann::json> done);
  // Undo and redo of the steps recorded by execute and batch, and what they
  // would take next; see SqlHistory for the answers.
  void undo(std::string db, Done<nlohmann::json> done);
  void redo(std::string db, Done<nlohmann::json> done);
  void history(std::string db, Done<nlohmann::json> done);
  // Copies the database into a new export snapshot of the data directory
  // named `name` (see export_snapshot.h), without rebuilding its indexes.
  // Answers the name.
  void snapshot(std::string db, std::string name, Done<std::string> done);
  // Copies the database, page by page, into a new file `name` (see
  // sql::is_backup_name) of the data directory's backups folder and runs
  // quick_check on the copy; a copy that fails the check is removed and the
  // call fails. Answers {"name", "size"}.
  void backup(std::string db, std::string name, Done<nlohmann::json> done);
  // Answers the kept backups, [{"name", "size"}] in name order: the files of
  // the backups folder with a backup's name.
  void backups(Done<nlohmann::json> done);
  // Runs work on a connection of db's pool, on a worker: for the host's own
  // services over a store. work leaves the connection in autocommit mode.
  void run_on(std::string db, std::function<Result<nlohmann::json>(sqlite3*)> work, Done<nlohmann::json> done);
  // From now on, or no longer, every write call on db is also recorded for
  // budget sync (see budget_sync/change_capture.h).
  void capture_changes(const std::string& db, bool on);
  const std::filesystem::path& data_dir() const { return data_dir_; }
  // Closes the named pool, or every pool without a name, once their running
  // statements finish; answers true. A later load opens the database again.
  void close(std::optional<std::string> db, Done<bool> done);

 private:
  template <typename T, typename Work>
  void post(Done<T> done, Work work);

  Result<std::filesystem::path> file_for(const std::string& db) const;
  Result<std::string> open(const std::string& db);
  Result<nlohmann::json> run(const std::string& db, const std::function<Result<nlohmann::json>(sqlite3*)>& work);
  Result<bool> close_pools(const std::optional<std::string>& db);
  bool capturing(const std::string& db);
  SqlHistory history_on(sqlite3* connection, const std::string& db);

  const std::filesystem::path data_dir_;
  const Dispatcher dispatch_;
  const std::size_t pool_size_;
  const std::shared_ptr<const sql::Guard> guard_;

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SqlitePool>, std::less<>> pools_;
  std::set<std::string, std::less<>> capturing_;

  // Last, so that the workers stop before the pools they use go away.
  WorkerPool workers_;
};

}  // namespace tallyfern
