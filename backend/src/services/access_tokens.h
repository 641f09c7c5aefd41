#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings.h"

namespace tallyfern::backend {

// The outcome of checking an access token: the user it names, or why it was
// refused (code "invalid_token" or "token_expired").
struct TokenCheck {
  std::optional<std::int64_t> user_id;
  std::string code;
  std::string message;
};

// Access tokens are HS256 JWTs with `sub`, `actor_id`, `iat` and `exp`,
// signed with the server's key. Their lifetime is read from the settings at
// each issue, so sandbox control can shorten it at run time.
class AccessTokens {
 public:
  AccessTokens(std::string key, const Settings& settings) : key_(std::move(key)), settings_(settings) {}

  std::string issue(std::int64_t user_id) const;
  // Accepts only HS256 with a valid signature and an `exp` still ahead.
  TokenCheck verify(std::string_view token) const;

 private:
  std::string sign(std::string_view signing_input) const;

  std::string key_;
  const Settings& settings_;
};

}  // namespace tallyfern::backend
