#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/database.h"

namespace tallyfern::backend::sandbox {

// True for an http URL on 127.0.0.1 or localhost (any port) without a
// fragment: the only places a link session may send the browser back to.
bool loopback_redirect_uri(std::string_view uri);

// A link session: what a link token stands for while Link runs.
struct LinkSession {
  std::string token_hash;
  std::int64_t user_id = 0;
  std::string redirect_uri;
};

// The result of an institution's own sign-in page, taken once by Link.
enum class OAuthOutcome { approved, denied };

struct OAuthRequest {
  std::string institution_id;
  std::string redirect_uri;
  bool decided = false;
};

// Link tokens, public tokens and OAuth requests (tables bank_link_tokens,
// bank_public_tokens, bank_oauth_requests). Every token is stored only as its
// hash; each lookup treats an expired token like an unknown one.
class LinkSessions {
 public:
  struct NewLinkToken {
    std::string link_token;
    std::int64_t expires_at = 0;  // seconds since the epoch
  };
  NewLinkToken create(Connection& db, std::int64_t user_id, std::string_view redirect_uri) const;
  std::optional<LinkSession> find(Connection& db, std::string_view link_token) const;
  // Ends a link token at once (sandbox control).
  bool expire(Connection& db, std::string_view link_token) const;

  // A one-time public token for the session's user at the institution.
  std::string issue_public_token(Connection& db, const LinkSession& session, std::string_view institution_id) const;
  // Uses up a live public token of the user and gives its institution id;
  // nullopt when the token is unknown, expired, used or another user's.
  std::optional<std::string> redeem_public_token(Connection& db, std::int64_t user_id,
                                                 std::string_view public_token) const;

  // Starts the sign-in at an OAuth institution; returns the request's state id.
  std::string begin_oauth(Connection& db, const LinkSession& session, std::string_view institution_id) const;
  std::optional<OAuthRequest> find_oauth(Connection& db, std::string_view state_id) const;
  // Records the user's answer on the institution's page; false when the
  // request is unknown, expired or already answered.
  bool decide_oauth(Connection& db, std::string_view state_id, OAuthOutcome outcome) const;
  // Takes the answer of a request of this session once, with its institution.
  struct FinishedOAuth {
    OAuthOutcome outcome;
    std::string institution_id;
  };
  std::optional<FinishedOAuth> finish_oauth(Connection& db, const LinkSession& session,
                                            std::string_view state_id) const;
};

}  // namespace tallyfern::backend::sandbox
