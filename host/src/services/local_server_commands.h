#pragma once

#include <functional>

#include "bridge/command_router.h"

namespace tallyfern {

// "local_server:holds_port": whether this app's loopback server holds its
// port. The bank page asks before it hands an access token to the system
// browser, which would give it to whatever program answers at that address.
void register_local_server_commands(bridge::CommandRouter& router, std::function<bool()> holds_port);

}  // namespace tallyfern
