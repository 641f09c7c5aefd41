#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <string_view>

namespace tallyfern::backend::front {

// The stream a worker hands the HTTP library for one framed request: reads
// come from the request's bytes, already complete, so the library never waits
// on the client; writes are gathered and sent on the connection's socket,
// which the client must take within the write timeout.
class BufferedStream : public httplib::Stream {
 public:
  BufferedStream(int socket, std::string_view request, std::chrono::milliseconds write_timeout)
      : socket_(socket), request_(request), write_timeout_(write_timeout) {}

  bool is_readable() const override { return offset_ < request_.size(); }
  bool is_writable() const override { return !failed_; }
  // Answers 0 at the end of the request, as at the end of a connection.
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return socket_; }

  // Sends what is still gathered; false when the answer could not go out
  // whole in time.
  bool flush();

 private:
  bool send_all(const char* data, std::size_t size);

  int socket_;
  std::string_view request_;
  std::size_t offset_ = 0;
  std::chrono::milliseconds write_timeout_;
  std::chrono::steady_clock::time_point deadline_{};
  bool sending_ = false;
  bool failed_ = false;
  std::string out_;
};

}  // namespace tallyfern::backend::front
