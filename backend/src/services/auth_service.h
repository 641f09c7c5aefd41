#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "services/access_tokens.h"
#include "services/accounts.h"
#include "services/ledger.h"
#include "services/login_throttle.h"
#include "services/password_hasher.h"
#include "services/refresh_sessions.h"
#include "storage/database.h"

namespace tallyfern::backend {

// A signed-in session as the client receives it.
struct SessionTokens {
  std::string access_token;
  std::string refresh_token;
  std::int64_t user_id = 0;
  std::string email;
};

// Why an auth request was refused: status, message and code for the answer,
// and for registration every problem found.
struct AuthRefusal {
  int status = 401;
  std::string error;
  std::string code;
  std::vector<std::string> errors;
  std::chrono::seconds retry_after{0};  // for 429: when to try again
};

struct AuthResult {
  std::optional<SessionTokens> session;
  AuthRefusal refusal;  // when there is no session
};

// Registration, sign-in, token refresh, sign-out and password-reset requests.
class AuthService {
 public:
  AuthService(Database& db, Ledger& ledger, AccessTokens& tokens, PasswordHasher& hasher, const Settings& settings);

  // Both throw HashingBusy when the password hashing queue is full.
  AuthResult register_user(const std::string& email, const std::string& password, const std::string& confirmation);
  // `address` is the client's: failures are counted per address as well.
  AuthResult login(const std::string& address, const std::string& email, const std::string& password);
  // A session with both tokens new; the refresh token given stops working.
  AuthResult refresh(const std::string& refresh_token);
  void logout(const std::string& refresh_token);
  // Logs the request without the address; answers nothing either way.
  void forgot_password(const std::string& email);

  // Sandbox control: sign a user out everywhere; false when unknown.
  bool revoke_sessions(const std::string& email);
  // Sandbox control: the user's id, when registered.
  std::optional<std::int64_t> user_id_of(const std::string& email);

 private:
  SessionTokens start_session(Connection& c, std::int64_t user_id, std::string email);

  Database& db_;
  Ledger& ledger_;
  AccessTokens& tokens_;
  PasswordHasher& hasher_;
  const Settings& settings_;
  Accounts accounts_;
  RefreshSessions sessions_;
  LoginThrottle throttle_;
};

}  // namespace tallyfern::backend
