#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace tallyfern {

// The address the system may be asked to open for a page, or why not. Only
// web ("http://", "https://" with a host), mail ("mailto:") and phone ("tel:")
// addresses are opened; text with control characters or invalid UTF-8 is
// refused. A mail address keeps only its subject, body, cc and bcc fields, so
// a page cannot make the mail program attach a file.
Result<std::string> openable_url(std::string_view target);

}  // namespace tallyfern
