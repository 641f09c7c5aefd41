/*
 * Provides the signing key from a file, making it on the first start. Creation is tried first, and
 * only when the file already exists does control pass to read_key(), so no separate existence test
 * can go stale in between.
 */
#include "services/signing_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tallyfern::backend {

namespace {

// Closes the descriptor on every way out of a scope, exceptions included. Copying is deleted
// because two owners would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& file, int error) {
  throw std::runtime_error(what + " " + file.string() + ": " + std::strerror(error));
}

std::string read_key(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) fail("cannot read the signing key", file, errno);
  // One byte more than a key, so that a longer file shows: a 40-byte file fills all 33 bytes and
  // fails the length test below instead of being cut to 32.
  std::string key(kSigningKeyBytes + 1, '\0');
  std::size_t length = 0;
  while (length < key.size()) {
    const auto count = ::read(fd.get(), key.data() + length, key.size() - length);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) fail("cannot read the signing key", file, errno);
    if (count == 0) break;
    length += static_cast<std::size_t>(count);
  }
  if (length != kSigningKeyBytes) throw std::runtime_error("the signing key " + file.string() + " is not 32 bytes");
  key.resize(length);
  return key;
}

}  // namespace

std::string load_or_create_signing_key(const std::filesystem::path& file) {
  // O_EXCL: a key that exists is never replaced, so tokens already issued
  // stay valid across restarts.
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    if (errno == EEXIST) return read_key(file);
    fail("cannot create the signing key", file, errno);
  }
  std::string key(kSigningKeyBytes, '\0');
  randombytes_buf(key.data(), key.size());
  if (::write(fd.get(), key.data(), key.size()) != static_cast<ssize_t>(key.size()) || ::fsync(fd.get()) != 0) {
    // Saved first because unlink() can overwrite errno. The file is removed because a partial one
    // would send the next start into read_key(), which refuses it.
    const int error = errno;
    ::unlink(file.c_str());
    fail("cannot write the signing key", file, error);
  }
  return key;
}

}  // namespace tallyfern::backend
