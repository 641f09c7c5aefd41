#pragma once

#include "bridge/command_router.h"
#include "services/sql_service.h"

namespace tallyfern {

// "sql:load", "sql:select", "sql:execute", "sql:batch", "sql:snapshot", "sql:backup",
// "sql:backups", "sql:close" over the SQL service.
void register_sql_commands(bridge::CommandRouter& router, SqlService& sql);

}  // namespace tallyfern
