#pragma once

#include <httplib.h>

#include "config/settings.h"
#include "http/front/front_server.h"

namespace tallyfern::backend {

inline constexpr std::size_t kMaxBodyBytes = 1 << 20;

// What every answer of the server shares: the front's limits (body size
// however it is framed, deadlines, keep-alive, connections, workers), JSON
// for every error (unknown paths, oversized or slow requests, escaped
// exceptions, a busy server), the host and body-type gate, CORS, nosniff,
// and the health check.
void configure_server(front::FrontServer& server, const Settings& settings);

}  // namespace tallyfern::backend
