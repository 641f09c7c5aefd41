#pragma once

#include <httplib.h>

namespace tallyfern::backend {

// Pages of the app (app://localhost) and of its loopback page server
// (http://127.0.0.1:47629) may call this server from script; no other
// origin gets CORS headers, so browsers keep other sites' pages out.
bool is_allowed_origin(const std::string& origin);

// Adds the CORS headers to an answer for an allowed origin.
void add_cors_headers(const httplib::Request& request, httplib::Response& response);

// Answers a preflight request: 204, with the allowed methods and headers for
// an allowed origin.
void answer_preflight(const httplib::Request& request, httplib::Response& response);

}  // namespace tallyfern::backend
