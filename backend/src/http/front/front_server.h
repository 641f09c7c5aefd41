#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>

#include "http/front/front_loop.h"

namespace tallyfern::backend::front {

// An httplib::Server whose connections are read by the front (FrontLoop)
// instead of one thread each: the accepting thread hands every socket to the
// front, which frames each request whole under its limits and deadlines and
// passes only complete requests to the library's request handling, on a
// fixed pool of workers. Routes, handlers and the library's error, exception
// and post-routing handlers work as on a plain httplib::Server.
//
// The body limit, the keep-alive idle time, the requests per connection and
// the write timeout are the library's own settings (set_payload_max_length,
// set_keep_alive_timeout, set_keep_alive_max_count, set_write_timeout); the
// front's other limits come from set_front_limits. Both are read when
// listening starts.
class FrontServer : public httplib::Server {
 public:
  // Fills the answer to a request the front refused (too large, too slow,
  // malformed, or the server out of room): the response's status is set, the
  // request holds the header fields read so far. The front adds
  // Content-Length and Connection: close.
  using RefusalHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

  FrontServer();
  ~FrontServer() override;

  FrontServer& set_front_limits(const FrontLimits& limits);
  FrontServer& set_refusal_handler(RefusalHandler handler);

 private:
  class InlineQueue;

  // Runs on the accepting thread: the socket goes to the front at once.
  bool process_and_close_socket(socket_t sock) override;
  void start_front();
  bool serve(const Exchange& exchange);
  std::string refusal(int status, const httplib::Headers& fields) const;

  FrontLimits limits_;
  RefusalHandler refusal_handler_;
  std::unique_ptr<FrontLoop> loop_;
};

}  // namespace tallyfern::backend::front
