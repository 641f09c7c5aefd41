#pragma once

#include <httplib.h>

namespace tallyfern::backend {

inline constexpr std::size_t kMaxBodyBytes = 1 << 20;

// What every answer of the server shares: the thread pool, the body limit,
// JSON for every error (unknown paths, oversized bodies, escaped
// exceptions), CORS, nosniff, and the health check.
void configure_server(httplib::Server& server);

}  // namespace tallyfern::backend
