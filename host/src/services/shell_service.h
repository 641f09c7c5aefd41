#pragma once

#include "bridge/command_router.h"

namespace tallyfern {

// "shell:open": opens an allowed target with the desktop's default handler.
void register_shell_commands(bridge::CommandRouter& router);

}  // namespace tallyfern
