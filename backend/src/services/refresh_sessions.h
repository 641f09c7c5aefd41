#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "storage/database.h"

namespace tallyfern::backend {

// Refresh tokens: opaque random texts of which only a SHA-256 hash is kept.
// Each sign-in starts a family; every refresh retires the token it was given
// and issues the next one of the same family. A retired token shown again
// means it was copied, so the whole family is revoked.
class RefreshSessions {
 public:
  RefreshSessions(Connection& db, const Settings& settings);  // creates its table when missing

  struct Rotation {
    std::optional<std::int64_t> user_id;  // set when the token was accepted
    std::string token;                    // its successor
    bool reused = false;                  // a retired token: its family is now revoked
  };

  // Starts a family for the user; answers its first token.
  std::string start(Connection& db, std::int64_t user_id) const;
  Rotation rotate(Connection& db, std::string_view token) const;
  // Revokes the family of the token; nothing when the token is unknown.
  void end_family_of(Connection& db, std::string_view token) const;
  void end_all_of_user(Connection& db, std::int64_t user_id) const;

 private:
  std::string insert(Connection& db, std::int64_t user_id, std::string_view family) const;

  const Settings& settings_;
};

}  // namespace tallyfern::backend
