#pragma once

#include <httplib.h>

#include <chrono>

namespace tallyfern::local_server {

// A connection's socket as the HTTP library reads and writes it, where every
// read and write waits only until the connection's deadline: a client that is
// silent or sends a byte at a time is cut off then, whatever it does.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(int socket, std::chrono::steady_clock::time_point deadline) : socket_(socket), deadline_(deadline) {}

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* data, size_t size) override;
  ssize_t write(const char* data, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return socket_; }

 private:
  // Waits for events on the socket until the deadline; false once it has passed.
  bool wait_for(short events) const;

  const int socket_;
  const std::chrono::steady_clock::time_point deadline_;
  // The library reads a request's head a byte at a time.
  char buffer_[4096];
  size_t buffered_ = 0;
  size_t taken_ = 0;
};

}  // namespace tallyfern::local_server
