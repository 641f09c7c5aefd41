#pragma once

#include <httplib.h>

#include "config/settings.h"
#include "services/auth_service.h"
#include "services/ledger.h"
#include "storage/database.h"

namespace tallyfern::backend {

// Control endpoints for tests and demos: set a balance, open or close
// top-ups, shorten token lifetimes, sign a user out everywhere. Registered
// only when the server runs with --sandbox-control; otherwise they are 404.
void register_sandbox_control_routes(httplib::Server& server, Settings& settings, Database& db, const Ledger& ledger,
                                     AuthService& auth);

}  // namespace tallyfern::backend
