#include "http/cors.h"

namespace tallyfern::backend {

bool is_allowed_origin(const std::string& origin) {
  return origin == "app://localhost" || origin == "http://127.0.0.1:47629";
}

void add_cors_headers(const httplib::Request& request, httplib::Response& response) {
  // Set even for a refused origin, since the answer's headers depend on Origin and a cache must
  // not reuse them for another.
  response.set_header("Vary", "Origin");
  const auto origin = request.get_header_value("Origin");
  if (!is_allowed_origin(origin)) return;
  response.set_header("Access-Control-Allow-Origin", origin);
}

void answer_preflight(const httplib::Request& request, httplib::Response& response) {
  response.status = 204;
  if (!is_allowed_origin(request.get_header_value("Origin"))) return;
  response.set_header("Access-Control-Allow-Methods", "GET, POST, DELETE");
  response.set_header("Access-Control-Allow-Headers", "Content-Type, Authorization, Accept");
  response.set_header("Access-Control-Max-Age", "600");
}

}  // namespace tallyfern::backend
