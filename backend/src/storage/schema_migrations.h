#pragma once

#include "storage/connection.h"

namespace tallyfern::backend {

// Brings the schema up to date: each engine has its own numbered steps, and
// schema_migrations records the ones applied. Safe when several servers
// start at once on one PostgreSQL database (the steps run under a lock).
void apply_schema_migrations(Connection& db);

}  // namespace tallyfern::backend
