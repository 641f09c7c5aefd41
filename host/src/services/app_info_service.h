#pragma once

#include "bridge/command_router.h"

namespace tallyfern {

// The application's name, version and identifier.
void register_app_info_commands(bridge::CommandRouter& router);

}  // namespace tallyfern
