#include "sandbox/link_sessions.h"

#include "sandbox/calendar.h"
#include "sandbox/tokens.h"

namespace tallyfern::backend::sandbox {

namespace {

// Lifetimes in seconds, counted from the creation of the record itself: 14400 for a link token,
// 1800 for a public token or an OAuth request.
constexpr std::int64_t kLinkTokenSeconds = 4 * 3600;
constexpr std::int64_t kPublicTokenSeconds = 30 * 60;
constexpr std::int64_t kOAuthSeconds = 30 * 60;

// Refuses control characters, space, DEL and bytes outside ASCII. Where char is signed, bytes from
// 0x80 up are negative and fail the first test; where it is unsigned, they fail the second. The #
// in the list is what rules out fragments.
bool uri_character(char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  constexpr std::string_view unsafe = "\"<>\\^`{|}#";
  return unsafe.find(c) == std::string_view::npos;
}

}  // namespace

bool loopback_redirect_uri(std::string_view uri) {
  constexpr std::string_view scheme = "http://";
  if (uri.size() > 2000 || !uri.starts_with(scheme)) return false;
  for (const char c : uri) {
    if (!uri_character(c)) return false;
  }
  const auto rest = uri.substr(scheme.size());
  // Everything up to the first / or ? is the authority, or the whole rest if neither occurs. From
  // localhost:5173/bank?x=1 this gives localhost:5173, then host localhost and port 5173. The host
  // must match in full, so a longer name that merely begins with localhost is refused.
  const auto authority = rest.substr(0, rest.find_first_of("/?"));
  const auto colon = authority.find(':');
  const auto host = authority.substr(0, colon);
  if (host != "127.0.0.1" && host != "localhost") return false;
  if (colon == std::string_view::npos) return true;
  const auto port = authority.substr(colon + 1);
  // Five digits at most keep the sum below within int. A colon with nothing after it is refused,
  // as are port 0 and, for example, 70000, which fails the last range check.
  if (port.empty() || port.size() > 5) return false;
  int value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value > 0 && value <= 65535;
}

LinkSessions::NewLinkToken LinkSessions::create(Connection& db, std::int64_t user_id,
                                                std::string_view redirect_uri) const {
  NewLinkToken out{random_token("link-sandbox-"), unix_now() + kLinkTokenSeconds};
  db.query("INSERT INTO bank_link_tokens (token_hash, user_id, redirect_uri, expires_at) VALUES (?, ?, ?, ?)",
           token_hash(out.link_token), user_id, redirect_uri, out.expires_at)
      .run();
  return out;
}

std::optional<LinkSession> LinkSessions::find(Connection& db, std::string_view link_token) const {
  // Text without the shape of a token is answered like an unknown token, without a database query.
  if (!token_shaped(link_token)) return std::nullopt;
  const auto hash = token_hash(link_token);
  // The comparison is strict: a token made at second 1000 expires at 15400, is found at 15399 and
  // no longer at 15400.
  auto row = db.query("SELECT user_id, redirect_uri FROM bank_link_tokens WHERE token_hash = ? AND expires_at > ?",
                      hash, unix_now());
  if (!row.step()) return std::nullopt;
  // The session carries the hash, not the token, because the OAuth requests are tied to the link
  // token by that hash.
  return LinkSession{hash, row.int64(0), row.text(1)};
}

bool LinkSessions::expire(Connection& db, std::string_view link_token) const {
  // Zero lies before any current time, so find stops returning the token at once. The row itself
  // stays, because find_oauth joins it for the redirect address.
  db.query("UPDATE bank_link_tokens SET expires_at = 0 WHERE token_hash = ?", token_hash(link_token)).run();
  return db.changes() > 0;
}

std::string LinkSessions::issue_public_token(Connection& db, const LinkSession& session,
                                             std::string_view institution_id) const {
  auto token = random_token("public-sandbox-");
  db.query("INSERT INTO bank_public_tokens (token_hash, user_id, institution_id, expires_at) VALUES (?, ?, ?, ?)",
           token_hash(token), session.user_id, institution_id, unix_now() + kPublicTokenSeconds)
      .run();
  return token;
}

std::optional<std::string> LinkSessions::redeem_public_token(Connection& db, std::int64_t user_id,
                                                             std::string_view public_token) const {
  if (!token_shaped(public_token)) return std::nullopt;
  const auto hash = token_hash(public_token);
  // Reading the token and marking it used belong in one transaction, so that it cannot be redeemed
  // twice. Because user_id is part of the condition, an attempt by another user finds nothing and
  // leaves the token unused.
  return db.transaction([&]() -> std::optional<std::string> {
    auto row = db.query(
        "SELECT institution_id FROM bank_public_tokens "
        "WHERE token_hash = ? AND user_id = ? AND used = 0 AND expires_at > ?",
        hash, user_id, unix_now());
    if (!row.step()) return std::nullopt;
    auto institution_id = row.text(0);
    db.query("UPDATE bank_public_tokens SET used = 1 WHERE token_hash = ?", hash).run();
    return institution_id;
  });
}

std::string LinkSessions::begin_oauth(Connection& db, const LinkSession& session,
                                      std::string_view institution_id) const {
  auto state_id = random_token("oauth-state-");
  db.query(
        "INSERT INTO bank_oauth_requests (state_hash, link_token_hash, institution_id, expires_at) VALUES (?, ?, ?, ?)",
        token_hash(state_id), session.token_hash, institution_id, unix_now() + kOAuthSeconds)
      .run();
  return state_id;
}

// Leaves out finished requests but not decided ones. The redirect address comes from the link
// token's row, whose own expiry is not looked at here.
std::optional<OAuthRequest> LinkSessions::find_oauth(Connection& db, std::string_view state_id) const {
  if (!token_shaped(state_id)) return std::nullopt;
  auto row = db.query(
      "SELECT r.institution_id, t.redirect_uri, r.decision IS NOT NULL FROM bank_oauth_requests r "
      "JOIN bank_link_tokens t ON t.token_hash = r.link_token_hash "
      "WHERE r.state_hash = ? AND r.expires_at > ? AND r.finished = 0",
      token_hash(state_id), unix_now());
  if (!row.step()) return std::nullopt;
  return OAuthRequest{row.text(0), row.text(1), row.int64(2) != 0};
}

bool LinkSessions::decide_oauth(Connection& db, std::string_view state_id, OAuthOutcome outcome) const {
  if (!token_shaped(state_id)) return false;
  // The condition decision IS NULL makes the first answer final without a separate read: a second
  // update matches no row, so changes() is 0 and the caller gets false.
  db.query(
        "UPDATE bank_oauth_requests SET decision = ? "
        "WHERE state_hash = ? AND decision IS NULL AND finished = 0 AND expires_at > ?",
        outcome == OAuthOutcome::approved ? "approved" : "denied", token_hash(state_id), unix_now())
      .run();
  return db.changes() > 0;
}

std::optional<LinkSessions::FinishedOAuth> LinkSessions::finish_oauth(Connection& db, const LinkSession& session,
                                                                      std::string_view state_id) const {
  if (!token_shaped(state_id)) return std::nullopt;
  const auto hash = token_hash(state_id);
  return db.transaction([&]() -> std::optional<FinishedOAuth> {
    // An undecided request gives nullopt and stays open, so finishing can be tried again after the
    // answer. Matching link_token_hash keeps one session from taking the answer of another.
    auto row = db.query(
        "SELECT decision, institution_id FROM bank_oauth_requests "
        "WHERE state_hash = ? AND link_token_hash = ? AND decision IS NOT NULL AND finished = 0 AND expires_at > ?",
        hash, session.token_hash, unix_now());
    if (!row.step()) return std::nullopt;
    FinishedOAuth out{row.text(0) == "approved" ? OAuthOutcome::approved : OAuthOutcome::denied, row.text(1)};
    db.query("UPDATE bank_oauth_requests SET finished = 1 WHERE state_hash = ?", hash).run();
    return out;
  });
}

}  // namespace tallyfern::backend::sandbox
