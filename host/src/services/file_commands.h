#pragma once

#include "bridge/command_router.h"
#include "core/app_dirs.h"
#include "services/file_service.h"

namespace tallyfern {

// File operations within the grant's scope, and the app's data directory
// ("path:resolve_directory").
void register_file_commands(bridge::CommandRouter& router, const FileService& files, const AppDirs& dirs);

}  // namespace tallyfern
