#include "services/login_throttle.h"

namespace tallyfern::backend {

namespace {

// Above this many tracked e-mails, every admit first drops the expired ones,
// so guesses over many e-mails cannot grow the table without bound.
constexpr std::size_t kSweepAbove = 10'000;

}  // namespace

bool LoginThrottle::admit(const std::string& email) {
  const auto now = Clock::now();
  std::lock_guard lock(mutex_);
  if (failures_.size() > kSweepAbove) forget_expired(now);
  auto& times = failures_[email];
  while (!times.empty() && now - times.front() >= window_) times.pop_front();
  if (times.size() >= max_failures_) return false;
  times.push_back(now);
  return true;
}

void LoginThrottle::succeeded(const std::string& email) {
  std::lock_guard lock(mutex_);
  failures_.erase(email);
}

void LoginThrottle::forget_expired(Clock::time_point now) {
  std::erase_if(failures_,
                [&](const auto& entry) { return entry.second.empty() || now - entry.second.back() >= window_; });
}

}  // namespace tallyfern::backend
