#include "storage/wal_checkpointer.h"

#include <iostream>

namespace tallyfern::backend {

namespace {

// SQLite's own threshold for an automatic checkpoint, in pages.
constexpr int kCheckpointPages = 1000;

}  // namespace

WalCheckpointer::WalCheckpointer(const std::filesystem::path& file, SqliteConnection& watched)
    : own_(file), watched_(watched) {
  // The hook takes the place of SQLite's automatic checkpoints.
  sqlite3_wal_hook(watched_.handle(), &WalCheckpointer::on_commit, this);
  thread_ = std::thread([this] { run(); });
}

WalCheckpointer::~WalCheckpointer() {
  sqlite3_wal_hook(watched_.handle(), nullptr, nullptr);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wanted_.notify_one();
  thread_.join();
}

int WalCheckpointer::on_commit(void* self, sqlite3*, const char*, int pages) {
  if (pages < kCheckpointPages) return SQLITE_OK;
  auto& checkpointer = *static_cast<WalCheckpointer*>(self);
  {
    std::lock_guard lock(checkpointer.mutex_);
    checkpointer.due_ = true;
  }
  checkpointer.wanted_.notify_one();
  return SQLITE_OK;
}

void WalCheckpointer::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wanted_.wait(lock, [this] { return due_ || stopping_; });
    if (stopping_) return;
    due_ = false;
    lock.unlock();
    const int rc = sqlite3_wal_checkpoint_v2(own_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
      std::cerr << "[database] checkpoint failed: " << sqlite3_errmsg(own_.handle()) << "\n";
    }
    lock.lock();
  }
}

}  // namespace tallyfern::backend
