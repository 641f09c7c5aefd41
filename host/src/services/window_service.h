#pragma once

#include "bridge/command_router.h"
#include "services/window_registry.h"

namespace tallyfern {

// Window commands: create and close, the read-only queries, and the setters
// (which the grant refuses to the app's pages).
void register_window_commands(bridge::CommandRouter& router, WindowRegistry& windows);

}  // namespace tallyfern
