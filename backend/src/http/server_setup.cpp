#include "http/server_setup.h"

#include <sys/socket.h>

#include <exception>
#include <iostream>

#include "http/cors.h"
#include "http/json_answer.h"
#include "http/request_gate.h"

namespace tallyfern::backend {

namespace {

// Idle kept-alive connections each hold a worker, so the pool is larger than
// the core count and idle connections are let go quickly.
constexpr std::size_t kWorkerThreads = 32;
constexpr time_t kKeepAliveSeconds = 2;
constexpr std::size_t kRequestsPerConnection = 100;

std::string message_for_status(int status) {
  switch (status) {
    case 404:
      return "Not found";
    case 413:
      return "Request body too large (the limit is 1 MiB)";
    case 414:
      return "Request target too long";
    default:
      return status >= 500 ? "Internal server error" : "Bad request";
  }
}

}  // namespace

void configure_server(httplib::Server& server, const Settings& settings) {
  // The server owns the queue it is given.
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  server.set_keep_alive_max_count(kRequestsPerConnection);
  // Answers go out whole at once; Nagle's algorithm would hold the last
  // segment of each until the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(kMaxBodyBytes);
  // Without SO_REUSEPORT, which the library sets by default: a second server
  // on the same port must fail to start rather than share its requests.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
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
        } catch (const std::exception& error) {
          what = error.what();
        } catch (...) {
        }
        std::cerr << "[http] " + request.method + " " + request.path + " failed: " + what + "\n";
        answer_error(response, 500, "Internal server error", "server_error");
      });
  install_request_gate(server, settings);
  server.set_post_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    add_cors_headers(request, response);
    response.set_header("X-Content-Type-Options", "nosniff");
  });

  server.Options(".*", answer_preflight);
  server.Get("/api/health", [](const httplib::Request&, httplib::Response& response) {
    answer_json(response, 200, {{"ok", true}});
  });
}

}  // namespace tallyfern::backend
