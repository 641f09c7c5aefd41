#pragma once

#include <webkit2/webkit2.h>

#include "core/saved_downloads.h"

namespace tallyfern {

// Downloads started by a page are saved without a dialog into the user's
// Downloads directory (the current directory when there is none) under the
// suggested name; an existing file is never overwritten. Each saved file is
// recorded in saved, which must outlive the context, and the page that started
// the download hears "download://saved" with { id, name, shown } (shown: the
// path with the home as "~"), or "download://failed" with { message }.
void save_downloads_to_user_directory(WebKitWebContext* context, SavedDownloads& saved);

}  // namespace tallyfern
