#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "services/answer_body.h"

namespace tallyfern::backend {

inline void answer_json(httplib::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  // Replace invalid UTF-8 from outside instead of throwing. The charset also
  // keeps the HTTP library from gzipping answers, which on loopback costs
  // more CPU than it saves.
  response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                       "application/json; charset=utf-8");
}

// The same for an answer with members kept as ready JSON text.
inline void answer_spliced_json(httplib::Response& response, int status, const AnswerBody& body) {
  response.status = status;
  // Moved in rather than copied by set_content: a page of records is large.
  response.body = body.dump();
  response.headers.erase("Content-Type");
  response.set_header("Content-Type", "application/json; charset=utf-8");
}

inline void answer_error(httplib::Response& response, int status, const std::string& message,
                         const std::string& code = "") {
  nlohmann::json body{{"error", message}};
  if (!code.empty()) body["code"] = code;
  answer_json(response, status, body);
}

// The request body as a JSON object, or nullopt after answering 400.
inline std::optional<nlohmann::json> read_json_object(const httplib::Request& request, httplib::Response& response) {
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    answer_error(response, 400, "Request body must be a JSON object", "invalid_json");
    return std::nullopt;
  }
  return body;
}

}  // namespace tallyfern::backend
