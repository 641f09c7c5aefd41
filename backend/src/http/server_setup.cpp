#include "http/server_setup.h"

#include <sys/socket.h>

#include <chrono>
#include <exception>
#include <iostream>

#include "http/cors.h"
#include "http/json_answer.h"
#include "http/request_gate.h"
#include "services/password_hasher.h"

namespace tallyfern::backend {

namespace {

// The front reads every connection; workers only answer complete requests,
// so a few more than the cores are enough, with room for those waiting on
// the password hashing queue.
constexpr std::size_t kWorkerThreads = 16;
constexpr time_t kKeepAliveSeconds = 2;
constexpr std::size_t kRequestsPerConnection = 100;
constexpr time_t kWriteSeconds = 5;
// From a request's first byte to its last, headers and body.
constexpr auto kRequestTime = std::chrono::seconds(10);
// A new connection's wait for its first byte.
constexpr auto kFirstByteWait = std::chrono::seconds(5);
constexpr std::size_t kMaxConnections = 2048;
// Request bytes held for all connections together.
constexpr std::size_t kBufferBudgetBytes = 64 << 20;
constexpr const char* kRetryAfterSeconds = "1";

std::string message_for_status(int status) {
  switch (status) {
    case 404:
      return "Not found";
    case 408:
      return "Request took too long to arrive";
    case 413:
      return "Request body too large (the limit is 1 MiB)";
    case 414:
      return "Request target too long";
    case 415:
      return "Request body encoding not supported";
    case 431:
      return "Request headers too large";
    case 501:
      return "Transfer encoding not supported";
    case 503:
      return "The server is busy; try again shortly";
    default:
      return status >= 500 ? "Internal server error" : "Bad request";
  }
}

void answer_busy(httplib::Response& response) {
  answer_error(response, 503, message_for_status(503), "server_busy");
  response.set_header("Retry-After", kRetryAfterSeconds);
}

void add_shared_headers(const httplib::Request& request, httplib::Response& response) {
  add_cors_headers(request, response);
  response.set_header("X-Content-Type-Options", "nosniff");
}

}  // namespace

void configure_server(front::FrontServer& server, const Settings& settings) {
  front::FrontLimits limits;
  limits.workers = kWorkerThreads;
  limits.request_time = kRequestTime;
  limits.first_byte_wait = kFirstByteWait;
  limits.max_connections = kMaxConnections;
  limits.buffer_budget_bytes = kBufferBudgetBytes;
  server.set_front_limits(limits);
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  server.set_keep_alive_max_count(kRequestsPerConnection);
  server.set_write_timeout(kWriteSeconds);
  // The front sends each answer whole at once; Nagle's algorithm would hold
  // the last segment of one until the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  // However the body is framed: by Content-Length or chunked.
  server.set_payload_max_length(kMaxBodyBytes);
  // Without SO_REUSEPORT, which the library sets by default: a second server
  // on the same port must fail to start rather than share its requests.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  // Requests the front refuses before any handler sees them.
  server.set_refusal_handler([](const httplib::Request& request, httplib::Response& response) {
    if (response.status == 503) {
      answer_busy(response);
    } else {
      answer_error(response, response.status, message_for_status(response.status));
    }
    if (response.status == 415) response.set_header("Accept-Encoding", "identity");
    add_shared_headers(request, response);
  });
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty() || response.content_provider_) return httplib::Server::HandlerResponse::Unhandled;
        answer_error(response, response.status, message_for_status(response.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler(
      [](const httplib::Request& request, httplib::Response& response, std::exception_ptr thrown) {
        std::string what = "unknown exception";
        try {
          std::rethrow_exception(thrown);
        } catch (const HashingBusy&) {
          // Too many sign-ins or registrations at once: the client tries again.
          answer_busy(response);
          return;
        } catch (const std::exception& error) {
          what = error.what();
        } catch (...) {
        }
        std::cerr << "[http] " + request.method + " " + request.path + " failed: " + what + "\n";
        answer_error(response, 500, "Internal server error", "server_error");
      });
  install_request_gate(server, settings);
  server.set_post_routing_handler(add_shared_headers);

  server.Options(".*", answer_preflight);
  server.Get("/api/health", [](const httplib::Request&, httplib::Response& response) {
    answer_json(response, 200, {{"ok", true}});
  });
}

}  // namespace tallyfern::backend
