#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace tallyfern::backend {

// Budget sync writes (appends and snapshot parts) per account, in fixed
// one-minute windows counted by this server. Windows that have ended are
// dropped whenever the table has doubled since the last sweep, so it holds
// about the accounts active in the last minute.
class SyncRate {
 public:
  using Clock = std::chrono::steady_clock;

  explicit SyncRate(std::int64_t per_minute) : per_minute_(per_minute) {}

  // Counts one write; answers 0 when it may go ahead, else the seconds until
  // the account's window ends (the write is then not counted).
  std::int64_t take(std::int64_t account, Clock::time_point now = Clock::now());

 private:
  struct Window {
    Clock::time_point start;
    std::int64_t count = 0;
  };

  static constexpr std::size_t kFirstSweep = 1024;

  const std::int64_t per_minute_;
  std::mutex mutex_;
  std::unordered_map<std::int64_t, Window> windows_;
  std::size_t sweep_at_ = kFirstSweep;
};

}  // namespace tallyfern::backend
