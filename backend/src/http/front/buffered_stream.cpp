#include "http/front/buffered_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tallyfern::backend::front {

namespace {

// Small writes (the status line, each header) are gathered and go out
// together; an answer larger than this is sent as it is written.
constexpr std::size_t kGatherBytes = 64 * 1024;

void ip_and_port(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

}  // namespace

ssize_t BufferedStream::read(char* ptr, size_t size) {
  const auto count = std::min(size, request_.size() - offset_);
  std::memcpy(ptr, request_.data() + offset_, count);
  offset_ += count;
  return static_cast<ssize_t>(count);
}

ssize_t BufferedStream::write(const char* ptr, size_t size) {
  if (failed_) return -1;
  out_.append(ptr, size);
  if (out_.size() >= kGatherBytes && !flush()) return -1;
  return static_cast<ssize_t>(size);
}

bool BufferedStream::flush() {
  if (failed_) return false;
  if (out_.empty()) return true;
  const bool sent = send_all(out_.data(), out_.size());
  out_.clear();
  failed_ = !sent;
  return sent;
}

bool BufferedStream::send_all(const char* data, std::size_t size) {
  using namespace std::chrono;
  // The whole answer shares one deadline, from its first byte sent.
  if (!sending_) {
    sending_ = true;
    deadline_ = steady_clock::now() + write_timeout_;
  }
  while (size > 0) {
    const auto sent = ::send(socket_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data += sent;
      size -= static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left = duration_cast<milliseconds>(deadline_ - steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd wait{socket_, POLLOUT, 0};
    if (::poll(&wait, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
  }
  return true;
}

void BufferedStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) ip_and_port(address, ip, port);
}

void BufferedStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) ip_and_port(address, ip, port);
}

}  // namespace tallyfern::backend::front
