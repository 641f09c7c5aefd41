#include "services/refresh_sessions.h"

#include "services/clock.h"
#include "services/encoding.h"

namespace tallyfern::backend {

namespace {

constexpr std::size_t kTokenBytes = 32;

}  // namespace

RefreshSessions::RefreshSessions(Connection& db, const Settings& settings) : settings_(settings) {
  // Expired tokens are refused by their expiry alone; their rows are no
  // longer needed to detect reuse.
  db.query("DELETE FROM refresh_tokens WHERE expires_at < ?1", unix_seconds()).run();
}

std::string RefreshSessions::insert(Connection& db, std::int64_t user_id, std::string_view family) const {
  auto token = random_token(kTokenBytes);
  db.query(
        "INSERT INTO refresh_tokens (token_hash, family, user_id, state, expires_at, created_at)"
        " VALUES (?1, ?2, ?3, 'active', ?4, ?5)",
        sha256_hex(token), family, user_id, unix_seconds() + settings_.refresh_token_seconds.load(), iso8601_utc())
      .run();
  return token;
}

std::string RefreshSessions::start(Connection& db, std::int64_t user_id) const {
  return insert(db, user_id, random_token(16));
}

RefreshSessions::Rotation RefreshSessions::rotate(Connection& db, std::string_view token) const {
  return db.transaction([&]() -> Rotation {
    auto row = db.query("SELECT id, family, user_id, state, expires_at FROM refresh_tokens WHERE token_hash = ?1",
                        sha256_hex(token));
    if (!row.step()) return {};
    const auto id = row.int64(0);
    const auto family = row.text(1);
    const auto user_id = row.int64(2);
    const auto state = row.text(3);
    if (state == "retired") {
      db.query("UPDATE refresh_tokens SET state = 'revoked' WHERE family = ?1", family).run();
      return {std::nullopt, {}, true};
    }
    if (state != "active" || row.int64(4) <= unix_seconds()) return {};
    // Conditional: of two rotations at once (on any server), one retires the
    // token and the other finds it retired, which is reuse.
    db.query("UPDATE refresh_tokens SET state = 'retired' WHERE id = ?1 AND state = 'active'", id).run();
    if (db.changes() != 1) {
      db.query("UPDATE refresh_tokens SET state = 'revoked' WHERE family = ?1", family).run();
      return {std::nullopt, {}, true};
    }
    return {user_id, insert(db, user_id, family), false};
  });
}

void RefreshSessions::end_family_of(Connection& db, std::string_view token) const {
  db.query(
        "UPDATE refresh_tokens SET state = 'revoked'"
        " WHERE family = (SELECT family FROM refresh_tokens WHERE token_hash = ?1)",
        sha256_hex(token))
      .run();
}

void RefreshSessions::end_all_of_user(Connection& db, std::int64_t user_id) const {
  db.query("UPDATE refresh_tokens SET state = 'revoked' WHERE user_id = ?1", user_id).run();
}

}  // namespace tallyfern::backend
