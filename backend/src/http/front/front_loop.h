#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/front/request_framing.h"
#include "http/front/unique_fd.h"

namespace tallyfern::backend::front {

struct FrontLimits {
  FramingLimits framing;
  // A new connection's wait for its first byte, and a kept-alive one's wait
  // for its next request; then it is closed without an answer.
  std::chrono::milliseconds first_byte_wait{5000};
  std::chrono::milliseconds keep_alive_idle{2000};
  // From a request's first byte to its last (head and body): then 408.
  std::chrono::milliseconds request_time{10000};
  // For the client to take one answer.
  std::chrono::milliseconds write_time{5000};
  // After an answer that closes the connection, the connection stays open a
  // while before it is closed, so that closing with unread bytes does not
  // reset it before the client has read the answer: what the client still
  // sends is read and dropped up to linger_bytes, then left unread.
  std::chrono::milliseconds linger_time{2000};
  std::size_t linger_bytes = 1 << 20;
  std::size_t requests_per_connection = 100;
  // Open connections; past this a new one takes the place of the longest
  // idle one.
  std::size_t max_connections = 2048;
  // Request bytes held for all connections together; a request that would
  // pass it is answered 503.
  std::size_t buffer_budget_bytes = 64 << 20;
  std::size_t workers = 16;
};

// One framed request as a worker answers it.
struct Exchange {
  int socket;
  std::string_view request;  // complete: head and body
  bool last;                 // the connection closes after this answer
};

// The server's front: one thread that owns every connection while it is
// idle or sending a request, reading without blocking into the connection's
// framer. Only a complete request goes to one of a fixed number of workers,
// and the connection comes back to the front after its answer. Idle, slow or
// oversized clients therefore cost a socket and a bounded buffer, never a
// worker; deadlines close them.
class FrontLoop {
 public:
  // Answers one request on a worker thread; true when the connection may
  // carry another.
  using Serve = std::function<bool(const Exchange&)>;
  // The whole answer (status line to body) for a request the front refuses,
  // given the header fields read so far; the connection closes after it.
  using Refuse = std::function<std::string(int status, const httplib::Headers& fields)>;

  FrontLoop(const FrontLimits& limits, Serve serve, Refuse refuse);
  FrontLoop(const FrontLoop&) = delete;
  FrontLoop& operator=(const FrontLoop&) = delete;
  ~FrontLoop();

  // Takes over an accepted socket; from any thread.
  void adopt(int socket);
  // Stops taking connections, lets the requests at workers finish, closes
  // every connection and joins the threads. Safe to call more than once.
  void stop();

 private:
  enum class Phase { idle, reading, at_worker, closing, lingering };
  struct Connection;
  using Clock = std::chrono::steady_clock;

  void run();
  void work();
  void wake();
  void take_inbox();
  void open(UniqueFd socket);
  bool evict_one();
  void on_ready(Connection& c, std::uint32_t events);
  void take_bytes(Connection& c, std::string_view bytes);
  void dispatch(Connection& c);
  void returned(Connection& c);
  void refuse(Connection& c, int status);
  bool write_out(Connection& c);
  void linger(Connection& c);
  void drain(Connection& c);
  void sweep(Clock::time_point now);
  void watch(Connection& c, std::uint32_t events);
  void account(Connection& c);
  void close(Connection& c);

  FrontLimits limits_;
  Serve serve_;
  Refuse refuse_;
  UniqueFd epoll_;
  UniqueFd wake_;

  // Shared with the accepting thread and the workers.
  std::mutex inbox_mutex_;
  std::vector<UniqueFd> adopted_;
  std::vector<Connection*> answered_;
  bool stop_asked_ = false;

  std::mutex work_mutex_;
  std::condition_variable work_ready_;
  std::deque<Connection*> work_;
  bool workers_end_ = false;

  // The front thread's own.
  std::unordered_map<int, std::unique_ptr<Connection>> connections_;
  std::size_t buffered_ = 0;
  bool stopping_ = false;
  std::vector<char> scratch_;

  std::mutex stop_mutex_;
  bool stopped_ = false;
  std::vector<std::thread> workers_;
  std::thread thread_;
};

}  // namespace tallyfern::backend::front
