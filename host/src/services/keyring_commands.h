#pragma once

#include "bridge/command_router.h"
#include "services/keyring_service.h"

namespace tallyfern {

// "keyring:read" (the application's item, or null) and "keyring:replace".
void register_keyring_commands(bridge::CommandRouter& router, KeyringService& keyring);

}  // namespace tallyfern
