#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/database.h"

namespace tallyfern::backend {

struct User {
  std::int64_t id = 0;
  std::string email;
  std::string password_hash;
};

// The users table. E-mails are stored in their normal form (trimmed, lower
// case), so lookups and the uniqueness rule ignore case.
class Accounts {
 public:
  // The longest address there can be (RFC 5321's path limit less its brackets).
  static constexpr std::size_t kMostEmailBytes = 254;

  static std::string normal_email(std::string_view email);
  // A plausible address: one "@", something before it, a dotted domain
  // after it, no spaces.
  static bool plausible_email(std::string_view normal);

  std::optional<User> find_by_email(Connection& db, std::string_view normal) const;
  // The new user's id, or nullopt when the e-mail is taken.
  std::optional<std::int64_t> create(Connection& db, std::string_view normal, std::string_view password_hash) const;
};

}  // namespace tallyfern::backend
