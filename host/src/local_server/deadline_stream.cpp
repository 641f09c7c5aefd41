#include "local_server/deadline_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tallyfern::local_server {

namespace {

void describe(const sockaddr_in& address, std::string& ip, int& port) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  ip = text;
  port = ntohs(address.sin_port);
}

}  // namespace

bool DeadlineStream::wait_for(short events) const {
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{socket_, events, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

bool DeadlineStream::is_readable() const { return taken_ < buffered_ || wait_for(POLLIN); }

bool DeadlineStream::is_writable() const { return wait_for(POLLOUT); }

ssize_t DeadlineStream::read(char* data, size_t size) {
  if (taken_ == buffered_) {
    if (!wait_for(POLLIN)) return -1;
    ssize_t got;
    do got = ::recv(socket_, buffer_, sizeof buffer_, MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return got;
    buffered_ = static_cast<size_t>(got);
    taken_ = 0;
  }
  size_t count = std::min(size, buffered_ - taken_);
  std::memcpy(data, buffer_ + taken_, count);
  taken_ += count;
  return static_cast<ssize_t>(count);
}

ssize_t DeadlineStream::write(const char* data, size_t size) {
  if (!wait_for(POLLOUT)) return -1;
  ssize_t sent;
  do sent = ::send(socket_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent;
}

void DeadlineStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) describe(address, ip, port);
}

void DeadlineStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) describe(address, ip, port);
}

}  // namespace tallyfern::local_server
