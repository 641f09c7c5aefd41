#pragma once

#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tallyfern::backend {

// Slows password guessing without letting a stranger lock an owner out.
// Failures are counted per (client address, account), per address across
// accounts (spraying) and per account across addresses; past a few free
// failures each count makes the next attempt wait twice as long as the last,
// the account-wide wait capped low. Kept in memory with a hard cap on
// entries, the least recently failing dropped first; a restart forgets it.
class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  struct Admission {
    bool admitted = true;
    std::chrono::seconds retry_after{0};  // when refused: how long to wait
  };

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
  struct Failures {
    int count = 0;
    Clock::time_point last;
    std::list<const std::string*>::iterator age;  // its place in by_age_
  };

  void count_failure(const std::string& key, Clock::time_point now);
  void forget(const std::string& key);
  void forget_expired(Clock::time_point now);

  std::mutex mutex_;
  std::map<std::string, Failures, std::less<>> table_;
  std::list<const std::string*> by_age_;  // keys of table_, least recently failing first
};

}  // namespace tallyfern::backend
