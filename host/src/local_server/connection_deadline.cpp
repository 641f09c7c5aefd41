/*
 * Shuts down a watched socket once its time limit passes, and finds the descriptor of an accepted
 * loopback connection by scanning the process's open descriptors. One thread sleeps until a socket
 * is set, then until its deadline; the mutex guards the state it shares with callers.
 */
#include "local_server/connection_deadline.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace tallyfern::local_server {

ConnectionDeadline::ConnectionDeadline(std::chrono::milliseconds limit) : limit_(limit), thread_([this] { run(); }) {}

ConnectionDeadline::~ConnectionDeadline() {
  {
    // Set under the mutex, so the thread cannot miss it between testing the flag and starting to
    // wait.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  release();
}

void ConnectionDeadline::watch(int socket) {
  // A private duplicate stays tied to this connection even if the server closes its descriptor and
  // the number is reused.
  int duplicate = socket < 0 ? -1 : ::dup(socket);
  {
    std::lock_guard lock(mutex_);
    if (watched_ >= 0) ::close(watched_);
    watched_ = duplicate;
    deadline_ = std::chrono::steady_clock::now() + limit_;
  }
  changed_.notify_all();
}

// Closes only the duplicate; the connection itself stays open.
void ConnectionDeadline::release() { watch(-1); }

void ConnectionDeadline::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (watched_ < 0) {
      changed_.wait(lock);
      continue;
    }
    // A new watch may move the deadline while the lock is being retaken, so a timeout alone is not
    // enough. Shutdown acts on the connection itself, so it reaches the server's descriptor too.
    if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && watched_ >= 0 &&
        std::chrono::steady_clock::now() >= deadline_) {
      // The server's reads and writes on it fail at once; it then closes it.
      ::shutdown(watched_, SHUT_RDWR);
      ::close(watched_);
      watched_ = -1;
    }
  }
}

namespace {

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool is_accepted_on(int fd, int port) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  int listening = 0;
  socklen_t size = sizeof listening;
  // The listening socket has the same local port, so it is ruled out here.
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening) return false;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET) return false;
  return ntohs(local.sin_port) == port && ntohl(local.sin_addr.s_addr) == INADDR_LOOPBACK;
}

}  // namespace

int accepted_connection_on(int port) {
  std::unique_ptr<DIR, DirClose> fds(::opendir("/proc/self/fd"));
  if (!fds) return -1;
  const int own = ::dirfd(fds.get());
  while (const dirent* entry = ::readdir(fds.get())) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which hold no number, and the descriptor of this directory scan.
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    if (is_accepted_on(static_cast<int>(fd), port)) return static_cast<int>(fd);
  }
  return -1;
}

}  // namespace tallyfern::local_server
