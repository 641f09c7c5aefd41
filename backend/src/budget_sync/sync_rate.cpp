#include "budget_sync/sync_rate.h"

#include <algorithm>

namespace tallyfern::backend {

namespace {

constexpr auto kWindow = std::chrono::minutes(1);

}  // namespace

std::int64_t SyncRate::take(std::int64_t account, Clock::time_point now) {
  const std::lock_guard lock(mutex_);
  if (windows_.size() >= sweep_at_) {
    std::erase_if(windows_, [&](const auto& entry) { return now - entry.second.start >= kWindow; });
    sweep_at_ = std::max(kFirstSweep, windows_.size() * 2);
  }
  auto& window = windows_[account];
  if (window.count == 0 || now - window.start >= kWindow) window = Window{now, 0};
  if (window.count >= per_minute_) {
    const auto left = std::chrono::ceil<std::chrono::seconds>(window.start + kWindow - now).count();
    return std::max<std::int64_t>(1, left);
  }
  ++window.count;
  return 0;
}

}  // namespace tallyfern::backend
