#include "services/accounts.h"

#include <algorithm>
#include <cctype>

#include "services/clock.h"

namespace tallyfern::backend {

std::string Accounts::normal_email(std::string_view email) {
  // The cast matters: passing a negative char to isspace is undefined behaviour.
  const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!email.empty() && is_space(email.front())) email.remove_prefix(1);
  while (!email.empty() && is_space(email.back())) email.remove_suffix(1);
  std::string normal(email);
  std::transform(normal.begin(), normal.end(), normal.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return normal;
}

bool Accounts::plausible_email(std::string_view normal) {
  if (normal.size() > kMostEmailBytes) return false;
  const auto at = normal.find('@');
  if (at == 0 || at == std::string_view::npos || normal.find('@', at + 1) != std::string_view::npos) return false;
  const auto domain = normal.substr(at + 1);
  const auto dot = domain.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == domain.size() || domain.find("..") != domain.npos) {
    return false;
  }
  return std::none_of(normal.begin(), normal.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

std::optional<User> Accounts::find_by_email(Connection& db, std::string_view normal) const {
  auto row = db.query("SELECT id, email, password_hash FROM users WHERE email = ?1", normal);
  if (!row.step()) return std::nullopt;
  return User{row.int64(0), row.text(1), row.text(2)};
}

std::optional<std::int64_t> Accounts::create(Connection& db, std::string_view normal,
                                             std::string_view password_hash) const {
  return db.transaction([&]() -> std::optional<std::int64_t> {
    // No row back: the e-mail was taken, perhaps a moment ago on another server.
    auto row = db.query(
        "INSERT INTO users (email, password_hash, created_at) VALUES (?1, ?2, ?3)"
        " ON CONFLICT (email) DO NOTHING RETURNING id",
        normal, password_hash, iso8601_utc());
    if (!row.step()) return std::nullopt;
    return row.int64(0);
  });
}

}  // namespace tallyfern::backend
