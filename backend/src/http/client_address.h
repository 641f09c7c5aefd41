#pragma once

#include <httplib.h>

#include <string>
#include <vector>

namespace tallyfern::backend {

// The address a request comes from, for throttling by client. A request
// from one of `trusted_proxies` (a proxy such as nginx in front) names its
// client in X-Forwarded-For: the rightmost entry that is no trusted proxy,
// when it is an IP address. Anyone else's X-Forwarded-For is ignored, so a
// client cannot choose the address it is throttled by.
std::string client_address(const httplib::Request& request, const std::vector<std::string>& trusted_proxies);

}  // namespace tallyfern::backend
