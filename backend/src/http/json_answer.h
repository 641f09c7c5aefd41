#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tallyfern::backend {

inline void answer_json(httplib::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  // Replace invalid UTF-8 from outside instead of throwing. The charset also
  // keeps the HTTP library from gzipping answers, which on loopback costs
  // more CPU than it saves.
  response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                       "application/json; charset=utf-8");
}

inline void answer_error(httplib::Response& response, int status, const std::string& message,
                         const std::string& code = "") {
  nlohmann::json body{{"error", message}};
  if (!code.empty()) body["code"] = code;
  answer_json(response, status, body);
}

// The request gate (http/request_gate.h) judges a request by its headers,
// but one with a body is answered only once the body has been read, so that
// the body cannot be read as a further request on the connection: the gate
// leaves the refusal's status on the response, and the handler answers it
// here before it parses anything. True when it did.
inline bool answer_gate_refusal(httplib::Response& response) {
  switch (response.status) {
    case 415:
      answer_error(response, 415, "Request bodies must be JSON (Content-Type: application/json)",
                   "unsupported_media_type");
      return true;
    case 421:
      answer_error(response, 421, "This server does not answer for that host name", "unknown_host");
      return true;
    default:
      return false;
  }
}

// The request body as a JSON object, or nullopt after answering 400 (or the
// request gate's refusal).
inline std::optional<nlohmann::json> read_json_object(const httplib::Request& request, httplib::Response& response) {
  if (answer_gate_refusal(response)) return std::nullopt;
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    answer_error(response, 400, "Request body must be a JSON object", "invalid_json");
    return std::nullopt;
  }
  return body;
}

}  // namespace tallyfern::backend
