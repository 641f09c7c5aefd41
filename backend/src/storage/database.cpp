#include "storage/database.h"

#include <algorithm>

#include "storage/postgres_connection.h"
#include "storage/schema_migrations.h"
#include "storage/sqlite_connection.h"
#include "storage/wal_checkpointer.h"

namespace tallyfern::backend {

namespace {

struct Held {
  const Database* database;
  Connection* connection;
};

// The connections this thread holds, one per database, for nested with().
thread_local std::vector<Held> held_here;

}  // namespace

Database::Database(const std::filesystem::path& file)
    : engine_(Engine::sqlite), open_([file] { return std::make_unique<SqliteConnection>(file); }), most_(1) {
  auto connection = std::make_unique<SqliteConnection>(file);
  apply_schema_migrations(*connection);
  // The one connection is never closed while the database lives (SQLite's
  // are always reusable), so the checkpointer watches it throughout.
  checkpointer_ = std::make_unique<WalCheckpointer>(file, *connection);
  idle_.push_back(std::move(connection));
}

Database::Database(std::string conninfo, std::size_t connections)
    : engine_(Engine::postgresql),
      open_([conninfo = std::move(conninfo)] { return std::make_unique<PostgresConnection>(conninfo); }),
      most_(std::max<std::size_t>(1, connections)) {
  idle_.push_back(open_());
  apply_schema_migrations(*idle_.back());
}

Database::~Database() = default;

Connection* Database::acquire() {
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [this] { return !idle_.empty() || lent_.size() < most_; });
  if (idle_.empty()) {
    // Opening takes a round trip or more; others may return theirs meanwhile.
    lent_.push_back(nullptr);
    lock.unlock();
    std::unique_ptr<Connection> fresh;
    try {
      fresh = open_();
    } catch (...) {
      lock.lock();
      lent_.erase(std::find(lent_.begin(), lent_.end(), nullptr));
      returned_.notify_one();
      throw;
    }
    lock.lock();
    auto slot = std::find(lent_.begin(), lent_.end(), nullptr);
    *slot = std::move(fresh);
    return slot->get();
  }
  lent_.push_back(std::move(idle_.back()));
  idle_.pop_back();
  return lent_.back().get();
}

void Database::release(Connection* connection) {
  {
    const std::lock_guard lock(mutex_);
    auto slot = std::find_if(lent_.begin(), lent_.end(), [connection](const auto& c) { return c.get() == connection; });
    if (slot == lent_.end()) return;
    if (connection->reusable()) idle_.push_back(std::move(*slot));
    lent_.erase(slot);
  }
  returned_.notify_one();
}

Database::Lease::Lease(Database& database) : database_(database) {
  for (const auto& held : held_here) {
    if (held.database == &database) {
      connection_ = held.connection;
      return;
    }
  }
  connection_ = database.acquire();
  outermost_ = true;
  held_here.push_back({&database, connection_});
}

Database::Lease::~Lease() {
  if (!outermost_) return;
  held_here.erase(std::find_if(held_here.begin(), held_here.end(),
                               [this](const Held& held) { return held.database == &database_; }));
  database_.release(connection_);
}

}  // namespace tallyfern::backend
