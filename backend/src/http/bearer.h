#pragma once

#include <httplib.h>

#include <optional>

#include "capabilities/capability.h"
#include "services/access_tokens.h"

namespace tallyfern::backend {

// Checks the request's "Authorization: Bearer" access token.
TokenCheck check_bearer(const httplib::Request& request, const AccessTokens& tokens);

// The caller named by the request's access token, or nullopt after
// answering 401 with the reason's code.
std::optional<Caller> authenticate(const httplib::Request& request, httplib::Response& response,
                                   const AccessTokens& tokens);

}  // namespace tallyfern::backend
