#include "http/front/front_server.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "http/front/buffered_stream.h"

namespace tallyfern::backend::front {

namespace {

// The library listens with a backlog of 5; connections that come in a burst
// would wait for SYN retries instead of reaching the front.
constexpr int kListenBacklog = 1024;
// Descriptors kept free of connections: the database, the listening socket,
// the front's own, standard streams.
constexpr rlim_t kReservedDescriptors = 64;

// Open files may go up to the hard limit; answers how many connections that
// leaves room for.
std::size_t raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024 - kReservedDescriptors;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::size_t>::max();
  return limit.rlim_cur > 2 * kReservedDescriptors ? static_cast<std::size_t>(limit.rlim_cur - kReservedDescriptors)
                                                   : static_cast<std::size_t>(limit.rlim_cur / 2);
}

const char* reason_of(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

}  // namespace

// Listening runs each accepted socket's task on the accepting thread itself,
// which only hands the socket to the front; stopping the queue stops the front.
class FrontServer::InlineQueue : public httplib::TaskQueue {
 public:
  explicit InlineQueue(FrontLoop& loop) : loop_(loop) {}
  void enqueue(std::function<void()> task) override { task(); }
  void shutdown() override { loop_.stop(); }

 private:
  FrontLoop& loop_;
};

FrontServer::FrontServer() {
  new_task_queue = [this] {
    start_front();
    return new InlineQueue(*loop_);
  };
}

FrontServer::~FrontServer() {
  if (loop_) loop_->stop();
}

FrontServer& FrontServer::set_front_limits(const FrontLimits& limits) {
  limits_ = limits;
  return *this;
}

FrontServer& FrontServer::set_refusal_handler(RefusalHandler handler) {
  refusal_handler_ = std::move(handler);
  return *this;
}

void FrontServer::start_front() {
  if (loop_) loop_->stop();
  loop_.reset();
  auto limits = limits_;
  limits.framing.max_body_bytes = payload_max_length_;
  limits.keep_alive_idle = std::chrono::seconds(keep_alive_timeout_sec_);
  limits.requests_per_connection = std::max<std::size_t>(1, keep_alive_max_count_);
  limits.write_time = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_));
  limits.max_connections = std::min(limits.max_connections, raise_open_file_limit());
  // Called again on a listening socket, listen() only sets the backlog.
  ::listen(svr_sock_.load(), kListenBacklog);
  loop_ = std::make_unique<FrontLoop>(
      limits, [this](const Exchange& exchange) { return serve(exchange); },
      [this](int status, const httplib::Headers& fields) { return refusal(status, fields); });
}

bool FrontServer::process_and_close_socket(socket_t sock) {
  // Without the front (new_task_queue replaced) nothing could read the socket.
  if (!loop_) {
    ::close(sock);
    return false;
  }
  loop_->adopt(sock);
  return true;
}

bool FrontServer::serve(const Exchange& exchange) {
  BufferedStream stream(exchange.socket, exchange.request,
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_)));
  bool connection_closed = false;
  const bool answered = process_request(stream, exchange.last, connection_closed, nullptr);
  const bool sent = stream.flush();
  return answered && sent && !connection_closed && !exchange.last;
}

std::string FrontServer::refusal(int status, const httplib::Headers& fields) const {
  httplib::Request request;
  request.headers = fields;
  httplib::Response response;
  response.status = status;
  if (refusal_handler_) refusal_handler_(request, response);
  response.set_header("Connection", "close");
  response.set_header("Content-Length", std::to_string(response.body.size()));
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) + "\r\n";
  for (const auto& [name, value] : response.headers) answer += name + ": " + value + "\r\n";
  answer += "\r\n";
  answer += response.body;
  return answer;
}

}  // namespace tallyfern::backend::front
