#pragma once

#include <httplib.h>

#include "config/settings.h"

namespace tallyfern::backend {

inline constexpr std::size_t kMaxBodyBytes = 1 << 20;

// What every answer of the server shares: the thread pool, the body limit,
// JSON for every error (unknown paths, oversized bodies, escaped
// exceptions), the host and body-type gate, CORS, nosniff, and the health
// check.
void configure_server(httplib::Server& server, const Settings& settings);

}  // namespace tallyfern::backend
