#pragma once

#include <string_view>

#include "bridge/command_router.h"

namespace tallyfern {

// Whether the system may be asked to open the target: web, mail and phone
// addresses only.
bool is_openable_target(std::string_view target);

// "shell:open": opens an allowed target with the desktop's default handler.
void register_shell_commands(bridge::CommandRouter& router);

}  // namespace tallyfern
