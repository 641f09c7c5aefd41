#include "services/sqlite_pool.h"

#include "services/budget_sync/row_ids.h"

namespace tallyfern {
namespace {

constexpr int kBusyTimeoutMs = 5000;

}  // namespace

SqlitePool::Lease::~Lease() {
  // A moved-from lease holds null pointers, so a connection is given back once, by the last lease
  // to own it.
  if (pool_ && connection_) pool_->give_back(std::move(connection_));
}

std::shared_ptr<SqlitePool> SqlitePool::create(std::string name, std::filesystem::path file,
                                               std::size_t max_connections, std::shared_ptr<const sql::Guard> guard) {
  return std::make_shared<SqlitePool>(Private{}, std::move(name), std::move(file), max_connections, std::move(guard));
}

SqlitePool::SqlitePool(Private, std::string name, std::filesystem::path file, std::size_t max_connections,
                       std::shared_ptr<const sql::Guard> guard)
    : name_(std::move(name)),
      file_(std::move(file)),
      max_connections_(max_connections == 0 ? 1 : max_connections),
      guard_(std::move(guard)) {}

Result<SqlitePool::Lease> SqlitePool::acquire() {
  {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [this] { return closed_ || !idle_.empty() || open_ < max_connections_; });
    if (closed_) return Error{"database " + name_ + " is not loaded"};
    if (!idle_.empty()) {
      SqliteConnection connection = std::move(idle_.back());
      idle_.pop_back();
      return Lease(shared_from_this(), std::move(connection));
    }
    ++open_;  // reserve the slot; opening happens outside the lock
  }
  auto connection = open();
  if (!connection) {
    {
      // Gives up the reserved slot; otherwise the limit would shrink for good and close() would
      // wait for a connection that does not exist.
      std::lock_guard lock(mutex_);
      --open_;
    }
    returned_.notify_all();
    return Error{connection.error()};
  }
  // If the pool was closed during the opening, the lease still goes out, and close() waits for its
  // return.
  return Lease(shared_from_this(), std::move(connection).value());
}

// With four open connections and one leased, the three idle ones close here, the count drops from
// 4 to 1, and the wait lasts until the lease ends. A thread that holds a lease itself must not
// call this, as it would wait for itself.
void SqlitePool::close() {
  std::vector<SqliteConnection> idle;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    idle.swap(idle_);
  }
  returned_.notify_all();  // acquirers waiting for a connection now fail
  std::size_t closed_now = idle.size();
  idle.clear();
  std::unique_lock lock(mutex_);
  open_ -= closed_now;
  returned_.wait(lock, [this] { return open_ == 0; });
}

Result<SqliteConnection> SqlitePool::open() const {
  sqlite3* raw = nullptr;
  int code =
      sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  SqliteConnection connection(raw);
  if (code != SQLITE_OK) return Error{raw ? sqlite3_errmsg(raw) : sqlite3_errstr(code)};
  sqlite3_busy_timeout(connection.get(), kBusyTimeoutMs);
  guard_->protect(connection.get());
  if (int registered = budget_sync::register_next_row_id(connection.get()); registered != SQLITE_OK) {
    return Error{sqlite3_errstr(registered)};
  }
  // Write-ahead logging lets readers run beside the one writer. Setting it on a
  // file that already uses it changes nothing.
  if (sqlite3_exec(connection.get(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Error{sqlite3_errmsg(connection.get())};
  }
  return connection;
}

void SqlitePool::give_back(SqliteConnection connection) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      idle_.push_back(std::move(connection));
      returned_.notify_all();
      return;
    }
  }
  // The pool is closed: close this connection before counting it as closed.
  connection.reset();
  {
    std::lock_guard lock(mutex_);
    --open_;
  }
  returned_.notify_all();
}

}  // namespace tallyfern
