#include "http/request_gate.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "http/json_answer.h"

namespace tallyfern::backend {

namespace {

std::string lower_case(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trimmed(std::string_view text) {
  const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The listening address and the loopback names, all with the port (the
// server only ever listens on loopback), and the public origin's host.
bool is_own_host(const std::string& host, const Settings& settings) {
  const auto port = ":" + std::to_string(settings.port);
  const std::array loopback{settings.host + port, "127.0.0.1" + port, "localhost" + port, "[::1]" + port};
  if (std::find(loopback.begin(), loopback.end(), host) != loopback.end()) return true;
  const auto origin = settings.public_origin();
  return host == std::string_view(origin).substr(origin.find("://") + 3);
}

bool may_carry_body(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

bool has_body(const httplib::Request& request) {
  return request.has_header("Transfer-Encoding") ||
         (request.has_header("Content-Length") && request.get_header_value("Content-Length") != "0");
}

// application/json, parameters such as charset allowed. Without a type and
// without a body there is nothing to parse, so that passes too.
bool is_json_or_nothing(const httplib::Request& request) {
  if (!request.has_header("Content-Type")) return !has_body(request);
  const auto type = request.get_header_value("Content-Type");
  return lower_case(trimmed(std::string_view(type).substr(0, type.find(';')))) == "application/json";
}

// The refusal's status, or 0 to let the request through.
int refusal_status(const httplib::Request& request, const Settings& settings) {
  if (!is_own_host(lower_case(request.get_header_value("Host")), settings)) return 421;
  if (may_carry_body(request.method) && !is_json_or_nothing(request)) return 415;
  return 0;
}

}  // namespace

void install_request_gate(httplib::Server& server, const Settings& settings) {
  server.set_pre_routing_handler([&settings](const httplib::Request& request, httplib::Response& response) {
    const int status = refusal_status(request, settings);
    if (status == 0) return httplib::Server::HandlerResponse::Unhandled;
    // The front has framed the whole request, body included, so an unread
    // body cannot be taken for a further request on the connection.
    if (status == 421) {
      answer_error(response, 421, "This server does not answer for that host name", "unknown_host");
    } else {
      answer_error(response, 415, "Request bodies must be JSON (Content-Type: application/json)",
                   "unsupported_media_type");
    }
    return httplib::Server::HandlerResponse::Handled;
  });
}

}  // namespace tallyfern::backend
