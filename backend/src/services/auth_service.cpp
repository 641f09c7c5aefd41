#include "services/auth_service.h"

#include <iostream>
#include <utility>

#include "services/encoding.h"

namespace tallyfern::backend {

namespace {

constexpr std::size_t kMinimumPasswordLength = 8;

// Builds a refusal with an empty problem list; registration fills that list itself.
AuthResult refused(int status, std::string error, std::string code = {}) {
  return {std::nullopt, {status, std::move(error), std::move(code), {}}};
}

// Characters, not bytes: a password of eight accented letters is long enough.
std::size_t utf8_length(const std::string& text) {
  std::size_t count = 0;
  // UTF-8 continuation bytes look like 10xxxxxx and are skipped. For "é", bytes C3 A9, only C3 is
  // counted, giving 1.
  for (const unsigned char c : text) count += (c & 0xc0) != 0x80;
  return count;
}

}  // namespace

AuthService::AuthService(Database& db, Ledger& ledger, AccessTokens& tokens, PasswordHasher& hasher,
                         const Settings& settings)
    : db_(db),
      ledger_(ledger),
      tokens_(tokens),
      hasher_(hasher),
      settings_(settings),
      sessions_(db.with([&](Connection& c) { return RefreshSessions(c, settings); })),
      throttle_(db) {}

// Call this with the connection db_.with supplies, since starting the refresh session writes to
// the database.
SessionTokens AuthService::start_session(Connection& c, std::int64_t user_id, std::string email) {
  return {tokens_.issue(user_id), sessions_.start(c, user_id), user_id, std::move(email)};
}

// Gathers all the problems before answering, so a form can show them together; the first one
// doubles as the main error text.
AuthResult AuthService::register_user(const std::string& email, const std::string& password,
                                      const std::string& confirmation) {
  const auto normal = Accounts::normal_email(email);
  std::vector<std::string> errors;
  if (normal.empty()) {
    errors.push_back("Email can't be blank");
  } else if (!Accounts::plausible_email(normal)) {
    errors.push_back("Email is invalid");
  }
  if (utf8_length(password) < kMinimumPasswordLength) {
    errors.push_back("Password is too short (minimum is 8 characters)");
  }
  if (confirmation != password) errors.push_back("Password confirmation doesn't match Password");
  // The address is tested again here so that an empty or malformed one costs no database lookup.
  const bool taken = Accounts::plausible_email(normal) &&
                     db_.with([&](Connection& c) { return accounts_.find_by_email(c, normal).has_value(); });
  if (taken) errors.push_back("Email has already been taken");
  if (!errors.empty()) return {std::nullopt, {422, errors.front(), "validation_failed", errors}};

  // Hashing takes a while and needs no lock; the insert re-checks the e-mail.
  const auto password_hash = hasher_.hash(password);
  return db_.with([&](Connection& c) -> AuthResult {
    // User, opening balance and first session share one transaction, so a failure that throws
    // midway does not leave an account without its balance.
    return c.transaction([&]() -> AuthResult {
      const auto user_id = accounts_.create(c, normal, password_hash);
      // Another registration may have taken the address while the password was being hashed, so
      // the answer matches the earlier check.
      if (!user_id) {
        return {std::nullopt,
                {422, "Email has already been taken", "validation_failed", {"Email has already been taken"}}};
      }
      // Settings hold cents and the ledger millicents: 500 cents become 500,000.
      ledger_.set_balance(c, *user_id, settings_.starting_balance_cents * kMillicentsPerCent);
      return {start_session(c, *user_id, normal), {}};
    });
  });
}

AuthResult AuthService::login(const std::string& address, const std::string& email, const std::string& password) {
  const auto normal = Accounts::normal_email(email);
  // The place in the hashing queue comes first: when it is full, HashingBusy
  // leaves before the throttle counts an attempt. An unused place is given back.
  auto turn = hasher_.reserve();
  if (const auto admission = throttle_.admit(address, normal); !admission.admitted) {
    auto result = refused(429, "Too many failed sign-in attempts. Try again later.", "rate_limited");
    result.refusal.retry_after = admission.retry_after;
    return result;
  }
  const auto user = db_.with([&](Connection& c) { return accounts_.find_by_email(c, normal); });
  if (!user) {
    std::move(turn).verify_nothing(password);
    throttle_.failed(address, normal);
    return refused(401, "Invalid email or password");
  }
  if (!std::move(turn).verify(user->password_hash, password)) {
    throttle_.failed(address, normal);
    return refused(401, "Invalid email or password");
  }
  throttle_.succeeded(address, normal);
  return {db_.with([&](Connection& c) { return start_session(c, user->id, user->email); }), {}};
}

AuthResult AuthService::refresh(const std::string& refresh_token) {
  return db_.with([&](Connection& c) -> AuthResult {
    const auto rotation = sessions_.rotate(c, refresh_token);
    // Reuse is tested before the missing user id, so that it keeps its own code and log line.
    if (rotation.reused) {
      std::cerr << "[auth] a retired refresh token was shown again; its session family is revoked\n";
      return refused(401, "Refresh token reuse detected; please sign in again", "refresh_token_reused");
    }
    if (!rotation.user_id) return refused(401, "Invalid refresh token", "invalid_refresh_token");
    // The e-mail stays empty here, because rotation yields only the user id.
    return {SessionTokens{tokens_.issue(*rotation.user_id), rotation.token, *rotation.user_id, {}}, {}};
  });
}

void AuthService::logout(const std::string& refresh_token) {
  db_.with([&](Connection& c) { sessions_.end_family_of(c, refresh_token); });
}

void AuthService::forgot_password(const std::string& email) {
  // No mail goes out from here. The log names the request by a hash of the
  // address, which matches the same address across requests without
  // writing it down.
  std::cerr << "[auth] password reset asked for account " << sha256_hex(Accounts::normal_email(email)).substr(0, 12)
            << '\n';
}

// Lookup and revocation share one db_.with call. A known user with no open sessions still gives
// true.
bool AuthService::revoke_sessions(const std::string& email) {
  return db_.with([&](Connection& c) {
    const auto user = accounts_.find_by_email(c, Accounts::normal_email(email));
    if (user) sessions_.end_all_of_user(c, user->id);
    return user.has_value();
  });
}

std::optional<std::int64_t> AuthService::user_id_of(const std::string& email) {
  return db_.with([&](Connection& c) -> std::optional<std::int64_t> {
    const auto user = accounts_.find_by_email(c, Accounts::normal_email(email));
    return user ? std::optional(user->id) : std::nullopt;
  });
}

}  // namespace tallyfern::backend
