#include "http/auth_routes.h"

#include "http/client_address.h"
#include "http/json_answer.h"
#include "http/request_members.h"
#include "services/accounts.h"

namespace tallyfern::backend {

namespace {

// The e-mail member, refused with 400 when longer than any address can be,
// before it reaches the throttle or the database.
std::optional<std::string> email_member(const nlohmann::json& body, httplib::Response& response, bool required = true) {
  auto email = text_member(body, "email", response, required);
  if (email && Accounts::normal_email(*email).size() > Accounts::kMostEmailBytes) {
    answer_error(response, 400, "email is too long (the limit is 254 bytes)", "invalid_request");
    return std::nullopt;
  }
  return email;
}

void answer_session(httplib::Response& response, int status, const AuthResult& result) {
  if (!result.session) {
    const auto& refusal = result.refusal;
    nlohmann::json body{{"error", refusal.error}};
    if (!refusal.code.empty()) body["code"] = refusal.code;
    if (!refusal.errors.empty()) body["errors"] = refusal.errors;
    answer_json(response, refusal.status, body);
    if (refusal.retry_after.count() > 0)
      response.set_header("Retry-After", std::to_string(refusal.retry_after.count()));
    return;
  }
  const auto& session = *result.session;
  nlohmann::json body{{"token", session.access_token}, {"refresh_token", session.refresh_token}};
  if (!session.email.empty()) body["user"] = {{"id", session.user_id}, {"email", session.email}};
  answer_json(response, status, body);
}

}  // namespace

void register_auth_routes(httplib::Server& server, AuthService& auth, const Settings& settings) {
  server.Post("/api/auth/register", [&auth](const httplib::Request& request, httplib::Response& response) {
    const auto body = read_json_object(request, response);
    if (!body) return;
    const auto email = email_member(*body, response, false);
    if (!email) return;
    const auto password = text_member(*body, "password", response, false);
    if (!password) return;
    const auto confirmation = text_member(*body, "password_confirmation", response, false);
    if (!confirmation) return;
    answer_session(response, 201, auth.register_user(*email, *password, *confirmation));
  });

  server.Post("/api/auth/login", [&auth, &settings](const httplib::Request& request, httplib::Response& response) {
    const auto body = read_json_object(request, response);
    if (!body) return;
    const auto email = email_member(*body, response);
    if (!email) return;
    const auto password = text_member(*body, "password", response);
    if (!password) return;
    answer_session(response, 200, auth.login(client_address(request, settings.trusted_proxies), *email, *password));
  });

  server.Post("/api/auth/refresh", [&auth](const httplib::Request& request, httplib::Response& response) {
    const auto body = read_json_object(request, response);
    if (!body) return;
    const auto token = text_member(*body, "refresh_token", response);
    if (!token) return;
    answer_session(response, 200, auth.refresh(*token));
  });

  // The refresh token itself is the credential that ends its family, so a
  // sign-out works even after the access token has expired.
  server.Post("/api/auth/logout", [&auth](const httplib::Request& request, httplib::Response& response) {
    const auto body = read_json_object(request, response);
    if (!body) return;
    const auto token = text_member(*body, "refresh_token", response);
    if (!token) return;
    auth.logout(*token);
    answer_json(response, 200, nlohmann::json::object());
  });

  server.Post("/api/auth/forgot_password", [&auth](const httplib::Request& request, httplib::Response& response) {
    const auto body = read_json_object(request, response);
    if (!body) return;
    const auto email = email_member(*body, response);
    if (!email) return;
    auth.forgot_password(*email);
    answer_json(response, 200, {{"message", "If an account exists for that email, a reset link has been sent."}});
  });
}

}  // namespace tallyfern::backend
