#pragma once

#include <webkit2/webkit2.h>

namespace tallyfern {

// Keeps the web view's top-level document on the app's origin. A main-frame
// page of any other origin is never shown: a web address goes to the system
// browser instead, anything else is dropped. Requests for new windows are
// treated the same. Frames inside a page (the bank's and the payment
// service's) are left to the page's content policy.
void keep_on_app_origin(WebKitWebView* web_view);

}  // namespace tallyfern
