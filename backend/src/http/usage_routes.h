#pragma once

#include <httplib.h>

#include "services/access_tokens.h"
#include "services/usage_log.h"
#include "storage/database.h"

namespace tallyfern::backend {

// GET /api/usage/log (filters capability, provider, status, start_date, page)
// and GET /api/usage/summary.
void register_usage_routes(httplib::Server& server, Database& db, const UsageLog& usage, const AccessTokens& tokens);

}  // namespace tallyfern::backend
