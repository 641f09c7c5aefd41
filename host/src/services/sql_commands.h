#pragma once

#include <optional>

#include "bridge/command_router.h"
#include "services/sql_service.h"

namespace tallyfern {

// "sql:load", "sql:select", "sql:execute", "sql:batch", "sql:snapshot", "sql:backup",
// "sql:backups", "sql:close", "sql:undo", "sql:redo", "sql:history" over the SQL service.
void register_sql_commands(bridge::CommandRouter& router, SqlService& sql);

// The optional argument "step" of sql:execute and sql:batch: {"id": text of 1
// to 64 characters, "label": text of 1 to 200 characters, "kind": "page" or
// "sync", "page" when absent}. Absent or null means no step; anything else
// throws BadArgument.
std::optional<SqlHistory::Step> step_arg(const bridge::Call& call);

}  // namespace tallyfern
