/*
 * Takes the access token out of the Authorization header and has AccessTokens verify it;
 * authenticate builds on check_bearer and also writes the 401 answer.
 */
#include "http/bearer.h"

#include "http/json_answer.h"

namespace tallyfern::backend {

TokenCheck check_bearer(const httplib::Request& request, const AccessTokens& tokens) {
  constexpr std::string_view kScheme = "Bearer ";
  const auto header = request.get_header_value("Authorization");
  // The prefix must match exactly, including case. An absent header reads as empty text and fails
  // here too.
  if (!std::string_view(header).starts_with(kScheme)) return {std::nullopt, "invalid_token", "Missing access token"};
  return tokens.verify(std::string_view(header).substr(kScheme.size()));
}

std::optional<Caller> authenticate(const httplib::Request& request, httplib::Response& response,
                                   const AccessTokens& tokens) {
  const auto check = check_bearer(request, tokens);
  if (!check.user_id) {
    answer_error(response, 401, check.message, check.code);
    return std::nullopt;
  }
  return Caller{*check.user_id};
}

}  // namespace tallyfern::backend
