#pragma once

#include <filesystem>

namespace tallyfern::backend {

// The server's claim on its data directory for as long as it runs. The
// directory holds password hashes, sessions, balances and the token key, so
// it is made the owner's alone whatever was there before: created or
// tightened to 0700, every file already in it made 0600, and the process's
// umask set so that files created later (the database, its -wal and -shm,
// the key) are 0600 too. An exclusive lock on it keeps a second server off
// the same database. Throws std::runtime_error when it cannot do any of it.
class DataDir {
 public:
  explicit DataDir(const std::filesystem::path& dir);
  DataDir(const DataDir&) = delete;
  DataDir& operator=(const DataDir&) = delete;
  ~DataDir();

 private:
  int lock_fd_ = -1;
};

}  // namespace tallyfern::backend
