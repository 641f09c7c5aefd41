#pragma once

#include "bridge/command_router.h"
#include "core/saved_downloads.h"

namespace tallyfern {

// "download:show": shows a file the app saved into the Downloads directory in
// the desktop's file manager. The page names the download's number from the
// "download://saved" event, never a path.
void register_download_commands(bridge::CommandRouter& router, const SavedDownloads& saved);

}  // namespace tallyfern
