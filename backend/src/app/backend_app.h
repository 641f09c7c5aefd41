#pragma once

#include "config/settings.h"

namespace tallyfern::backend {

// Opens the data directory, builds the services, serves until SIGINT or
// SIGTERM, and answers the process exit status. Start-up problems are
// reported on stderr with status 1.
int run_backend(Settings& settings);

}  // namespace tallyfern::backend
