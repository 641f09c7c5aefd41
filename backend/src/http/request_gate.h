#pragma once

#include <httplib.h>

#include "config/settings.h"

namespace tallyfern::backend {

// Refuses, before routing and before a body is read, what a web page of
// another site could make a browser send here:
// - a Host other than this server's own names (421): a DNS-rebinding page
//   reaches loopback under a name of its own;
// - a body that is not JSON (415): text, form and multipart posts need no
//   CORS preflight, JSON does.
// Settings are read per request: the port is known only once bound.
void install_request_gate(httplib::Server& server, const Settings& settings);

}  // namespace tallyfern::backend
