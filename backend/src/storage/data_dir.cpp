#include "storage/data_dir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tallyfern::backend {

namespace {

namespace fs = std::filesystem;

constexpr auto kOwnerOnlyFile = fs::perms::owner_read | fs::perms::owner_write;

// Regular files only: a link is left alone rather than followed out of the
// directory.
void make_files_private(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_symlink() || !entry.is_regular_file()) continue;
    fs::permissions(entry.path(), kOwnerOnlyFile, fs::perm_options::replace);
  }
}

}  // namespace

DataDir::DataDir(const fs::path& dir) {
  ::umask(S_IRWXG | S_IRWXO);
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  make_files_private(dir);

  const auto lock_file = dir / "backend.lock";
  lock_fd_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) throw std::runtime_error("cannot open " + lock_file.string() + ": " + std::strerror(errno));
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(lock_fd_);
    throw std::runtime_error(error == EWOULDBLOCK ? "another tallyfern-backend is using " + dir.string()
                                                  : "cannot lock " + lock_file.string() + ": " + std::strerror(error));
  }
}

DataDir::~DataDir() { ::close(lock_fd_); }

}  // namespace tallyfern::backend
