#pragma once

#include <httplib.h>

#include <optional>

#include "capabilities/capability.h"
#include "services/access_tokens.h"

namespace tallyfern::backend {

// The caller named by the request's "Authorization: Bearer" access token,
// or nullopt after answering 401 with the reason's code.
std::optional<Caller> authenticate(const httplib::Request& request, httplib::Response& response,
                                   const AccessTokens& tokens);

}  // namespace tallyfern::backend
