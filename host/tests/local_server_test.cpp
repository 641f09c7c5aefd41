#include "local_server/local_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/log.h"
#include "fake_asset_source.h"

namespace tallyfern {
namespace {

using testing::FakeAssetSource;

// Collects log lines for as long as it lives. Servers log from threads of their own while the test
// reads, hence the mutex.
class LogCapture {
 public:
  LogCapture() {
    log::set_sink([this](log::Level, std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  // The sink holds a pointer to this object, and the servers outlive it, so the sink must be taken
  // out before the members go.
  ~LogCapture() { log::set_sink(nullptr); }
  // Returns a copy made under the lock, so the caller can walk through it while new lines arrive.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

std::shared_ptr<FakeAssetSource> pages() {
  // The double slash in "js//db.js" is part of the key: it shows that only leading slashes are cut
  // and inner ones stay.
  return std::make_shared<FakeAssetSource>(FakeAssetSource::Files{
      {"index.html", "<!doctype html>start"},
      {"plaid_link_window.html", "<p>link</p>"},
      {"js//db.js", "export {}"},
  });
}

TEST(LocalServerAnswer, CutsTheQueryAndEveryLeadingSlash) {
  auto assets = pages();
  auto page = local_server::answer(*assets, "/plaid_link_window.html?x=1&y=/z");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
  EXPECT_EQ(page.body, "<p>link</p>");
  EXPECT_EQ(local_server::answer(*assets, "//js//db.js").body, "export {}");
  EXPECT_EQ(local_server::answer(*assets, "/").body, "<!doctype html>start");
  EXPECT_EQ(local_server::answer(*assets, "/?q").body, "<!doctype html>start");
  // An unknown path gets the start document with status 200 instead of an error.
  EXPECT_EQ(local_server::answer(*assets, "/nothing-here").status, 200);
}

TEST(LocalServerAnswer, Is404OnlyWithoutAStartDocument) {
  LogCapture log;
  // Without index.html there is nothing to fall back on, which is the one way to reach the 404.
  // The log line names the key after cutting, so "//missing/page?x" appears as "missing/page".
  FakeAssetSource bare(FakeAssetSource::Files{{"app.js", "1"}});
  auto missing = local_server::answer(bare, "//missing/page?x");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.content_type, "text/plain");
  EXPECT_EQ(missing.body, "Not found");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[local_server] 404: missing/page"});
}

// Tries for about two seconds, 100 times 20 ms, because the server may not accept connections yet
// when start returns. Any HTTP response ends the wait, whatever its status.
httplib::Result get_with_retry(httplib::Client& client, const char* path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (auto result = client.Get(path)) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return client.Get(path);
}

// Both servers live until the test process ends, as they do in the app.
TEST(LocalServer, ServesOverLoopbackAndASecondCopyThatCannotBindLeavesItServing) {
  // Must exist before the first start, or the line about serving could be missed.
  LogCapture log;
  local_server::start(pages());
  httplib::Client client("127.0.0.1", local_server::kPort);

  auto page = get_with_retry(client, "/plaid_link_window.html?x=1");
  // A wrong body means that something else answered on this port, so there is nothing to judge
  // here.
  if (page && page->body != "<p>link</p>") GTEST_SKIP() << "another program holds port 47629";
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(page->body, "<p>link</p>");
  for (const char* start : {"/", "/index.html"}) EXPECT_EQ(client.Get(start)->body, "<!doctype html>start");
  auto posted = client.Post("/plaid_link_window.html", "ignored", "text/plain");
  EXPECT_EQ(posted->body, "<p>link</p>");

  local_server::start(pages());
  // The second start fails only in the log, so the loop below waits up to two seconds for this
  // exact line.
  const std::string bind_failure = "[local_server] failed to bind 127.0.0.1:47629: Address already in use";
  for (int i = 0; i < 100; ++i) {
    auto lines = log.lines();
    if (std::find(lines.begin(), lines.end(), bind_failure) != lines.end()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), bind_failure), lines.end()) << ::testing::PrintToString(lines);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[local_server] serving bundled assets at http://127.0.0.1:47629 (Plaid OAuth redirect_uri: "
                      "http://127.0.0.1:47629/plaid_link_window.html)"),
            lines.end());
  EXPECT_EQ(client.Get("/index.html")->status, 200);
}

// A listening socket of "another program" on the server's port; -1 when the
// port is taken already.
// The loopback address at `port` (0: any free port).
sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The caller owns the descriptor and keeps the port taken until closing it.
int listen_on_server_port() {
  int sock = socket(AF_INET, SOCK_STREAM, 0);
  // Connections of an earlier test in TIME_WAIT must not make the port look taken.
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address = loopback(local_server::kPort);
  if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(sock, 1) != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

// Polls for up to two seconds, 200 times 10 ms. A prefix is enough, since the rest of the line
// holds details that the caller does not check.
bool wait_for_line(LogCapture& log, std::string_view prefix) {
  for (int i = 0; i < 200; ++i) {
    for (const auto& line : log.lines())
      if (line.starts_with(prefix)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(LocalServer, HoldsThePortOnlyOnceItsOwnBindSucceeded) {
  LogCapture log;
  EXPECT_FALSE(local_server::holds_port());
  int other = listen_on_server_port();
  if (other < 0) GTEST_SKIP() << "another program holds port 47629";

  // The port is still held by the other socket, so this start has to fail and must not count as
  // holding the port.
  local_server::start(pages());
  ASSERT_TRUE(wait_for_line(log, "[local_server] failed to bind"));
  EXPECT_FALSE(local_server::holds_port());

  // Frees the port, so that the next bind can succeed.
  close(other);
  local_server::start(pages());
  ASSERT_TRUE(wait_for_line(log, "[local_server] serving bundled assets"));
  EXPECT_TRUE(local_server::holds_port());
}

// A free loopback port, picked by the system. Each test runs in a process of
// its own, and processes run side by side; on a fixed port, a test whose server
// could not bind would talk to another test's server, busy with that test.
int free_port() {
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(sock);
    return -1;
  }
  ::close(sock);
  // Binding to port 0 lets the system choose, and getsockname wrote the choice into address in
  // network byte order.
  return ntohs(address.sin_port);
}

// A server of the test's own on another port, so the app's port stays free.
const int kTestPort = free_port();

// Starts the server on first use and returns the same client from then on. The first request waits
// until the server answers, so callers need no retry of their own.
httplib::Client& test_server() {
  static httplib::Client* client = [] {
    local_server::start(pages(), kTestPort);
    static httplib::Client instance("127.0.0.1", kTestPort);
    get_with_retry(instance, "/");
    return &instance;
  }();
  return *client;
}

TEST(LocalServer, AnswersOnlyRequestsThatNameItAsTheirHostAndNeverLetsContentBeSniffed) {
  const std::string port = std::to_string(kTestPort);
  // The name may be in any letter case, but the port must be there and match exactly. If it were
  // 40000, the row with the extra "1" would send 140000 and get 403.
  const std::pair<std::string, int> cases[] = {
      {"127.0.0.1:" + port, 200},  {"localhost:" + port, 200},
      {"LocalHost:" + port, 200},  {"evil.example:" + port, 403},
      {"127.0.0.1", 403},          {"localhost", 403},
      {"127.0.0.1:1" + port, 403}, {"127.0.0.1:" + port + ".evil.example", 403},
  };
  for (const auto& [host, status] : cases) {
    auto result = test_server().Get("/plaid_link_window.html", {{"Host", host}});
    ASSERT_TRUE(result) << host;
    EXPECT_EQ(result->status, status) << host;
    // Checked for refused requests too, so the header must be set on the 403 answers as well.
    EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff") << host;
    EXPECT_EQ(result->body, status == 200 ? "<p>link</p>" : "Forbidden") << host;
  }
}

// Whether the server has ended the connection: a read finds its end at once.
bool ended_by_server(int socket) {
  char byte;
  return ::recv(socket, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST(LocalServer, ServesAPageWhileSilentConnectionsAreOpenAndCutsOffASlowClientAtItsDeadline) {
  ASSERT_TRUE(test_server().Get("/"));
  std::vector<int> silent;
  for (int i = 0; i < 4; i++) {
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(kTestPort);
    ASSERT_EQ(::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    silent.push_back(socket);
  }
  int slow = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(kTestPort);
  ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const auto started = std::chrono::steady_clock::now();
  std::thread trickle([slow] {
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(200, 'a');
    for (char byte : request) {
      if (::send(slow, &byte, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  auto served = test_server().Get("/plaid_link_window.html");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, "<p>link</p>");
  for (int socket : silent) EXPECT_FALSE(ended_by_server(socket)) << "answered only after a silent one was let go";

  trickle.join();  // ends once the server has cut the slow client off
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  for (int socket : silent) EXPECT_TRUE(ended_by_server(socket));
  for (int socket : silent) ::close(socket);
  ::close(slow);
}

}  // namespace
}  // namespace tallyfern
