#include "local_server/local_server.h"

#include <glib.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "core/asset_lookup.h"
#include "core/log.h"
#include "local_server/deadline_stream.h"

namespace tallyfern::local_server {

namespace {

// Set once a bind succeeds and never cleared: the server serves until the
// process ends, and without SO_REUSEPORT no other socket can share the port.
std::atomic<bool> bound{false};

// Long enough for a page and its scripts over loopback; a client that takes
// longer is cut off.
constexpr auto kRequestTimeLimit = std::chrono::seconds(5);

// Connections are served side by side, so a silent one costs a thread for
// at most the time limit and never delays the others.
constexpr std::size_t kWorkerThreads = 8;

// Serves one request per connection, read and answered within the time limit.
class DeadlineServer final : public httplib::Server {
 private:
  bool process_and_close_socket(socket_t sock) override {
    DeadlineStream stream(sock, std::chrono::steady_clock::now() + kRequestTimeLimit);
    bool closed = false;
    bool served = process_request(stream, true, closed, nullptr);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
  }
};

// Only requests addressed to the server by its own name are answered: a page
// of another site that rebinds its name to 127.0.0.1 sends that name instead.
bool is_own_host(const std::string& host, int port) {
  // Appended rather than concatenated: GCC 12 misreads "…" + text in
  // optimised builds as an overlapping copy (a false -Wrestrict).
  auto with_port = [port](std::string name) { return name.append(":").append(std::to_string(port)); };
  return host == with_port(kHost) || g_ascii_strcasecmp(host.c_str(), with_port("localhost").c_str()) == 0;
}

std::string asset_path_for(std::string_view target) {
  std::string_view path = target.substr(0, target.find('?'));
  if (path == "/") return "index.html";
  std::size_t first = path.find_first_not_of('/');
  return std::string(first == std::string_view::npos ? std::string_view() : path.substr(first));
}

void serve(std::shared_ptr<const AssetSource> assets, int port) {
  DeadlineServer server;
  // The server owns the queue it is given.
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // The library's default also sets SO_REUSEPORT, which would let a second copy
  // of the app bind the same port and steal requests; the port must stay ours.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_pre_routing_handler([&](const httplib::Request& request, httplib::Response& response) {
    response.set_header("X-Content-Type-Options", "nosniff");
    if (!is_own_host(request.get_header_value("Host"), port)) {
      response.status = 403;
      response.set_content("Forbidden", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    auto result = std::make_shared<Answer>(answer(*assets, request.target));
    response.status = result->status;
    // A content provider is where a failed write becomes visible to us.
    response.set_content_provider(
        result->body.size(), result->content_type.c_str(),
        [result](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          if (!sink.write(result->body.data() + offset, length)) {
            log::warning("[local_server] failed to respond to request: connection closed while writing");
            return false;
          }
          return true;
        });
    return httplib::Server::HandlerResponse::Handled;
  });

  errno = 0;
  if (!server.bind_to_port(kHost, port)) {
    int error = errno;
    log::error("[local_server] failed to bind " + std::string(kHost) + ":" + std::to_string(port) + ": " +
               (error ? std::strerror(error) : "bind failed"));
    return;
  }
  // Only the app's own port counts: tests serve on others.
  if (port == kPort) bound = true;
  log::info("[local_server] serving bundled assets at http://" + std::string(kHost) + ":" + std::to_string(port) +
            " (Plaid OAuth redirect_uri: " + kOAuthRedirect + ")");
  server.listen_after_bind();
}

}  // namespace

Answer answer(const AssetSource& assets, std::string_view target) {
  std::string path = asset_path_for(target);
  if (auto asset = lookup_asset(assets, path)) return Answer{200, std::move(asset->mime_type), std::move(asset->bytes)};
  log::warning("[local_server] 404: " + path);
  return Answer{404, "text/plain", "Not found"};
}

void start(std::shared_ptr<const AssetSource> assets, int port) {
  std::thread(serve, std::move(assets), port).detach();
}

bool holds_port() { return bound; }

}  // namespace tallyfern::local_server
