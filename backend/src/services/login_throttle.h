#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tallyfern::backend {

// Slows down password guessing per e-mail: after `max_failures` failed
// sign-ins within `window`, further attempts are refused until the oldest
// failure leaves the window. Kept in memory; a restart forgets it.
class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LoginThrottle(std::size_t max_failures = 5, Clock::duration window = std::chrono::minutes(15))
      : max_failures_(max_failures), window_(window) {}

  // False when the e-mail is locked out. Otherwise the attempt counts as a
  // failure until succeeded() is called, so parallel guesses cannot slip
  // past the limit before their outcome is known.
  bool admit(const std::string& email);
  // The attempt was right: the e-mail's failures are forgotten.
  void succeeded(const std::string& email);

 private:
  void forget_expired(Clock::time_point now);

  std::size_t max_failures_;
  Clock::duration window_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> failures_;
};

}  // namespace tallyfern::backend
