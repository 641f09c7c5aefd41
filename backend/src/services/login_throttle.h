#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "storage/database.h"

namespace tallyfern::backend {

// Slows password guessing without letting a stranger lock an owner out.
// Failures are counted per (client address, account), per address across
// accounts (spraying) and per account across addresses; past a few free
// failures each count makes the next attempt wait twice as long as the last,
// the account-wide wait capped low. The counts live in the database, so
// every server sharing it sees the same ones; the table has a hard cap on
// rows, the least recently failing dropped first, and forgets after an hour.
class LoginThrottle {
 public:
  struct Admission {
    bool admitted = true;
    std::chrono::seconds retry_after{0};  // when refused: how long to wait
  };

  explicit LoginThrottle(Database& db) : db_(db) {}

  // `email` is in its normal form. An admitted attempt counts as a failure
  // until succeeded() is called, so parallel guesses cannot slip past the
  // limits before their outcome is known.
  Admission admit(std::string_view address, std::string_view email);
  // The attempt was wrong: its waits run from now, not from its admission,
  // so a slow password check does not use them up.
  void failed(std::string_view address, std::string_view email);
  // The attempt was right: the pair's failures are forgotten and the
  // attempt no longer counts against the address or the account.
  void succeeded(std::string_view address, std::string_view email);

 private:
  Database& db_;
};

}  // namespace tallyfern::backend
