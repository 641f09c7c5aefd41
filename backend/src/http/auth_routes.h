#pragma once

#include <httplib.h>

#include "services/auth_service.h"

namespace tallyfern::backend {

// POST /api/auth/register, login, refresh, logout and forgot_password.
void register_auth_routes(httplib::Server& server, AuthService& auth);

}  // namespace tallyfern::backend
