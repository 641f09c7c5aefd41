#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "storage/sqlite_connection.h"

namespace tallyfern::backend {

// Copies the write-ahead log back into the database file on a thread and a
// connection of its own. SQLite would otherwise do it inside the commit that
// filled the log, with an fsync, while that request holds the server's one
// database lock: about one call in a hundred waited for it. A passive
// checkpoint never blocks the writer.
class WalCheckpointer {
 public:
  // Watches `watched`'s commits; the file is the one it has open.
  WalCheckpointer(const std::filesystem::path& file, SqliteConnection& watched);
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;
  // Stops watching and joins the thread; closing the last connection
  // checkpoints what is left.
  ~WalCheckpointer();

 private:
  static int on_commit(void* self, sqlite3* db, const char* name, int pages);
  void run();

  SqliteConnection own_;
  SqliteConnection& watched_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  bool due_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tallyfern::backend
