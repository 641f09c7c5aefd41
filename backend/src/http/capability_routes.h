#pragma once

#include <httplib.h>

#include "capabilities/capability.h"
#include "services/access_tokens.h"
#include "services/metering.h"

namespace tallyfern::backend {

// POST /api/capability (the envelope {capability, payload, signature?}) and
// GET /api/capability/quote?capability=NAME.
void register_capability_routes(httplib::Server& server, const CapabilityRegistry& registry, const Metering& metering,
                                const AccessTokens& tokens);

}  // namespace tallyfern::backend
