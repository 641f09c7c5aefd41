#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/asset_source.h"

namespace tallyfern::local_server {

inline constexpr char kHost[] = "127.0.0.1";
inline constexpr int kPort = 47629;
inline constexpr char kOAuthRedirect[] = "http://127.0.0.1:47629/plaid_link_window.html";

struct Answer {
  int status;
  std::string content_type;
  std::string body;
};

// What the server answers for one request target (path and query as received).
Answer answer(const AssetSource& assets, std::string_view target);

// Starts the server thread on 127.0.0.1:47629 and returns at once. The thread
// keeps the asset source alive and serves until the process ends; when the port
// cannot be bound it logs the failure and ends, and the application runs on.
// Connections are served concurrently, one request each, which must arrive and
// be answered within a few seconds and name the server as its Host. Tests pass
// a port of their own.
void start(std::shared_ptr<const AssetSource> assets, int port = kPort);

// Whether a server started by this process is bound to 127.0.0.1:47629. Only
// then does a page sent to that address reach this app and no other program.
bool holds_port();

}  // namespace tallyfern::local_server
