#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace tallyfern::local_server {

// Ends a connection that is still being served when its time is up, so one
// slow client cannot hold the server's only thread. The watched socket is
// duplicated, so the descriptor shut down is always the connection's own even
// after the server has closed and reused its number.
class ConnectionDeadline {
 public:
  explicit ConnectionDeadline(std::chrono::milliseconds limit);
  ~ConnectionDeadline();
  ConnectionDeadline(const ConnectionDeadline&) = delete;
  ConnectionDeadline& operator=(const ConnectionDeadline&) = delete;

  // Starts the clock for the connection on socket; a socket of -1 watches
  // nothing. Ends the watch of any earlier connection.
  void watch(int socket);
  // Stops the clock without touching the connection.
  void release();

 private:
  void run();

  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int watched_ = -1;  // our duplicate of the connection's socket
  std::chrono::steady_clock::time_point deadline_;
  bool stopping_ = false;
  std::thread thread_;
};

// The server side of the connection that a listening socket on this
// process's loopback port has just accepted, or -1 when there is none. The
// server serves one connection at a time, so there is at most one.
int accepted_connection_on(int port);

}  // namespace tallyfern::local_server
