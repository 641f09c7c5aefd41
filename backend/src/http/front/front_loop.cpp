#include "http/front/front_loop.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace tallyfern::backend::front {

namespace {

// How often deadlines are checked; they are seconds long, so a tenth of a
// second late is soon enough.
constexpr auto kSweepEvery = std::chrono::milliseconds(100);
// One read per ready connection per turn of the loop, so one fast sender
// cannot starve the others; small, so that a turn with several senders
// flooding bodies stays short and a small request waits little for its turn.
constexpr std::size_t kReadBytes = 16 * 1024;
constexpr std::uint32_t kReadable = EPOLLIN | EPOLLRDHUP;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// Empties `text` and frees its buffer, which assigning an empty string would
// keep.
void release(std::string& text) { std::string().swap(text); }

}  // namespace

struct FrontLoop::Connection {
  Connection(UniqueFd s, const FramingLimits& limits) : owned(std::move(s)), socket(owned.get()), framer(limits) {}

  UniqueFd owned;  // closed with the connection, which also leaves the epoll set
  int socket;
  Phase phase = Phase::idle;
  Clock::time_point since;     // when the phase began
  Clock::time_point deadline;  // when the phase must end
  std::uint32_t watching = 0;  // the epoll events asked for; 0 when not registered
  RequestFramer framer;
  std::string pending;  // bytes read past the request being answered
  std::string out;      // an interim or refusal answer still to send
  std::string request;  // the framed request, while at a worker
  std::size_t requests = 0;
  std::size_t accounted = 0;  // bytes counted against the budget
  std::size_t drained = 0;
  bool dispatch_after_out = false;
  bool last = false;  // for the worker: no request after this one
  bool keep = false;  // from the worker: the connection may carry another
};

FrontLoop::FrontLoop(const FrontLimits& limits, Serve serve, Refuse refuse)
    : limits_(limits), serve_(std::move(serve)), refuse_(std::move(refuse)), scratch_(kReadBytes) {
  epoll_ = UniqueFd(epoll_create1(EPOLL_CLOEXEC));
  wake_ = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!epoll_ || !wake_) throw std::system_error(errno, std::generic_category(), "the server's front");
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = wake_.get();
  epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &event);
  workers_.reserve(limits_.workers);
  for (std::size_t i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { work(); });
  thread_ = std::thread([this] { run(); });
}

FrontLoop::~FrontLoop() { stop(); }

void FrontLoop::adopt(int socket) {
  {
    std::lock_guard lock(inbox_mutex_);
    adopted_.emplace_back(socket);
  }
  wake();
}

void FrontLoop::stop() {
  std::lock_guard stopping(stop_mutex_);
  if (stopped_) return;
  stopped_ = true;
  {
    std::lock_guard lock(inbox_mutex_);
    stop_asked_ = true;
  }
  wake();
  // The front ends once every connection is closed, those at workers after
  // their answer; the workers have nothing left to do then.
  thread_.join();
  {
    std::lock_guard lock(work_mutex_);
    workers_end_ = true;
  }
  work_ready_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void FrontLoop::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
}

void FrontLoop::run() {
  std::array<epoll_event, 256> events{};
  auto next_sweep = Clock::now() + kSweepEvery;
  while (!(stopping_ && connections_.empty())) {
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_sweep - Clock::now()).count();
    const int count = epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()),
                                 static_cast<int>(std::clamp<long long>(wait, 0, kSweepEvery.count())));
    if (count < 0 && errno != EINTR) {
      // Only a broken epoll set fails here; a server that can no longer read
      // its connections must not go on accepting them.
      std::cerr << "[http] the front cannot wait for connections: " << std::generic_category().message(errno) << "\n";
      std::_Exit(1);
    }
    for (int i = 0; i < count; ++i) {
      const int fd = events[static_cast<std::size_t>(i)].data.fd;
      if (fd == wake_.get()) {
        take_inbox();
        continue;
      }
      // A connection closed earlier in this turn has no entry any more.
      const auto found = connections_.find(fd);
      if (found == connections_.end() || found->second->phase == Phase::at_worker) continue;
      on_ready(*found->second, events[static_cast<std::size_t>(i)].events);
    }
    const auto now = Clock::now();
    if (now >= next_sweep) {
      sweep(now);
      next_sweep = now + kSweepEvery;
    }
  }
}

void FrontLoop::take_inbox() {
  std::uint64_t count = 0;
  [[maybe_unused]] const auto got = ::read(wake_.get(), &count, sizeof count);
  std::vector<UniqueFd> adopted;
  std::vector<Connection*> answered;
  bool stop_asked = false;
  {
    std::lock_guard lock(inbox_mutex_);
    adopted.swap(adopted_);
    answered.swap(answered_);
    stop_asked = stop_asked_;
  }
  if (stop_asked && !stopping_) {
    stopping_ = true;
    std::vector<Connection*> idle;
    for (auto& [fd, c] : connections_) {
      if (c->phase != Phase::at_worker) idle.push_back(c.get());
    }
    for (auto* c : idle) close(*c);
  }
  for (auto* c : answered) returned(*c);
  // While stopping, new sockets are only closed.
  if (stopping_) return;
  for (auto& socket : adopted) open(std::move(socket));
}

void FrontLoop::open(UniqueFd socket) {
  if (connections_.size() >= limits_.max_connections && !evict_one()) return;
  const int fd = socket.get();
  const int flags = fcntl(fd, F_GETFL, 0);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  auto connection = std::make_unique<Connection>(std::move(socket), limits_.framing);
  auto& c = *connection;
  connections_.emplace(fd, std::move(connection));
  c.since = Clock::now();
  c.deadline = c.since + limits_.first_byte_wait;
  watch(c, kReadable);
}

// Makes room for a new connection: the longest idle one goes first, then
// one already closing, then the oldest request still being sent. Those at
// workers stay.
bool FrontLoop::evict_one() {
  const auto rank = [](Phase phase) {
    switch (phase) {
      case Phase::idle:
        return 0;
      case Phase::lingering:
        return 1;
      case Phase::closing:
        return 2;
      case Phase::reading:
        return 3;
      case Phase::at_worker:
        break;
    }
    return 4;
  };
  Connection* chosen = nullptr;
  for (auto& [fd, c] : connections_) {
    if (c->phase == Phase::at_worker) continue;
    if (!chosen || rank(c->phase) < rank(chosen->phase) ||
        (rank(c->phase) == rank(chosen->phase) && c->since < chosen->since)) {
      chosen = c.get();
    }
  }
  if (!chosen) return false;
  close(*chosen);
  return true;
}

void FrontLoop::on_ready(Connection& c, std::uint32_t events) {
  // A reset connection has nothing more to read or to be sent.
  if (events & EPOLLERR) return close(c);
  if ((events & EPOLLOUT) && !c.out.empty() && !write_out(c)) return;
  const bool readable = events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP);
  if (c.phase == Phase::lingering) {
    if (readable) drain(c);
    return;
  }
  if (c.phase == Phase::closing || c.dispatch_after_out) {
    // Only sending is left to do; a client that hung up will not read it.
    if (events & EPOLLHUP) close(c);
    return;
  }
  if (!readable || (c.phase != Phase::idle && c.phase != Phase::reading)) return;
  const auto got = ::recv(c.socket, scratch_.data(), scratch_.size(), 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // The client hung up, or ended its side before its request was whole:
  // there is nothing to answer.
  if (got <= 0) return close(c);
  take_bytes(c, std::string_view(scratch_.data(), static_cast<std::size_t>(got)));
}

void FrontLoop::take_bytes(Connection& c, std::string_view bytes) {
  if (c.phase == Phase::idle) {
    c.phase = Phase::reading;
    c.since = Clock::now();
    c.deadline = c.since + limits_.request_time;
  }
  const auto used = c.framer.feed(bytes);
  switch (c.framer.state()) {
    case RequestFramer::State::refused:
      return refuse(c, c.framer.refusal());
    case RequestFramer::State::complete:
      c.pending.append(bytes.substr(used));
      return dispatch(c);
    case RequestFramer::State::reading:
      break;
  }
  account(c);
  if (buffered_ > limits_.buffer_budget_bytes) return refuse(c, 503);
  if (c.framer.take_continue()) {
    c.out.append(kContinue);
    write_out(c);
  }
}

void FrontLoop::dispatch(Connection& c) {
  if (!c.out.empty()) {
    // An interim answer is still going out; the request follows it.
    c.dispatch_after_out = true;
    watch(c, EPOLLOUT);
    return;
  }
  c.dispatch_after_out = false;
  c.request = c.framer.take_request();
  ++c.requests;
  c.last = stopping_ || c.requests >= limits_.requests_per_connection;
  account(c);
  watch(c, 0);
  c.phase = Phase::at_worker;
  {
    std::lock_guard lock(work_mutex_);
    work_.push_back(&c);
  }
  work_ready_.notify_one();
}

void FrontLoop::work() {
  for (;;) {
    Connection* c = nullptr;
    {
      std::unique_lock lock(work_mutex_);
      work_ready_.wait(lock, [this] { return workers_end_ || !work_.empty(); });
      if (work_.empty()) return;
      c = work_.front();
      work_.pop_front();
    }
    bool keep = false;
    try {
      keep = serve_(Exchange{c->socket, c->request, c->last});
    } catch (const std::exception& error) {
      std::cerr << "[http] a request could not be answered: " << error.what() << "\n";
    } catch (...) {
      std::cerr << "[http] a request could not be answered\n";
    }
    c->keep = keep;
    {
      std::lock_guard lock(inbox_mutex_);
      answered_.push_back(c);
    }
    wake();
  }
}

void FrontLoop::returned(Connection& c) {
  release(c.request);
  account(c);
  if (stopping_) return close(c);
  if (!c.keep) return linger(c);
  c.phase = Phase::idle;
  c.since = Clock::now();
  c.deadline = c.since + limits_.keep_alive_idle;
  watch(c, kReadable);
  if (!c.pending.empty()) {
    // The client sent its next request before this answer: frame it now.
    std::string bytes;
    bytes.swap(c.pending);
    take_bytes(c, bytes);
  }
}

void FrontLoop::refuse(Connection& c, int status) {
  c.out = refuse_(status, c.framer.fields());
  c.framer.reset();
  release(c.pending);
  c.dispatch_after_out = false;
  c.phase = Phase::closing;
  c.since = Clock::now();
  c.deadline = c.since + limits_.write_time;
  account(c);
  write_out(c);
}

bool FrontLoop::write_out(Connection& c) {
  while (!c.out.empty()) {
    const auto sent = ::send(c.socket, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      c.out.erase(0, static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      watch(c, c.phase == Phase::closing || c.dispatch_after_out ? EPOLLOUT : (kReadable | EPOLLOUT));
      return true;
    }
    close(c);
    return false;
  }
  release(c.out);
  if (c.phase == Phase::closing) {
    linger(c);
  } else if (c.dispatch_after_out) {
    dispatch(c);
  } else {
    watch(c, kReadable);
  }
  return true;
}

void FrontLoop::linger(Connection& c) {
  ::shutdown(c.socket, SHUT_WR);
  c.framer.reset();
  release(c.pending);
  release(c.out);
  account(c);
  c.phase = Phase::lingering;
  c.since = Clock::now();
  c.deadline = c.since + limits_.linger_time;
  c.drained = 0;
  watch(c, kReadable);
}

void FrontLoop::drain(Connection& c) {
  // MSG_TRUNC on a TCP socket drops the bytes without copying them out.
  const auto got = ::recv(c.socket, nullptr, scratch_.size(), MSG_TRUNC);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (got <= 0) return close(c);
  c.drained += static_cast<std::size_t>(got);
  // Enough read for nothing: the client is held by flow control until the
  // deadline instead.
  if (c.drained > limits_.linger_bytes) watch(c, 0);
}

void FrontLoop::sweep(Clock::time_point now) {
  std::vector<Connection*> late;
  for (auto& [fd, c] : connections_) {
    if (c->phase != Phase::at_worker && now >= c->deadline) late.push_back(c.get());
  }
  for (auto* c : late) {
    if (c->phase == Phase::reading) {
      refuse(*c, 408);
    } else {
      close(*c);
    }
  }
}

void FrontLoop::watch(Connection& c, std::uint32_t events) {
  if (c.watching == events) return;
  epoll_event event{};
  event.events = events;
  event.data.fd = c.socket;
  if (events == 0) {
    epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, c.socket, &event);
  } else {
    epoll_ctl(epoll_.get(), c.watching == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.socket, &event);
  }
  c.watching = events;
}

void FrontLoop::account(Connection& c) {
  const auto now_held = c.framer.buffered_bytes() + c.pending.capacity() + c.out.capacity() + c.request.capacity();
  buffered_ = buffered_ - c.accounted + now_held;
  c.accounted = now_held;
}

void FrontLoop::close(Connection& c) {
  buffered_ -= c.accounted;
  connections_.erase(c.socket);
}

}  // namespace tallyfern::backend::front
