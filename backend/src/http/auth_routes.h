#pragma once

#include <httplib.h>

#include "config/settings.h"
#include "services/auth_service.h"

namespace tallyfern::backend {

// POST /api/auth/register, login, refresh, logout and forgot_password.
// Sign-ins are throttled by the client's address: the connection's, or
// the one a trusted proxy names (settings.trusted_proxies).
void register_auth_routes(httplib::Server& server, AuthService& auth, const Settings& settings);

}  // namespace tallyfern::backend
