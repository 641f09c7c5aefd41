#pragma once

#include <webkit2/webkit2.h>

namespace tallyfern {

// Downloads started by a page are saved without a dialog into the user's
// Downloads directory (the current directory when there is none) under the
// suggested name; an existing file is never overwritten.
void save_downloads_to_user_directory(WebKitWebContext* context);

}  // namespace tallyfern
