#include "budget_sync/change_waiters.h"

#include <utility>

namespace tallyfern::backend {

ChangeWaiters::Place::Place(ChangeWaiters& owner, std::int64_t account, std::string budget, std::string device,
                            std::uint64_t seen, std::uint64_t turn)
    : owner_(&owner),
      account_(account),
      budget_(std::move(budget)),
      device_(std::move(device)),
      seen_(seen),
      turn_(turn) {}

ChangeWaiters::Place::Place(Place&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      account_(other.account_),
      budget_(std::move(other.budget_)),
      device_(std::move(other.device_)),
      seen_(other.seen_),
      turn_(other.turn_) {}

ChangeWaiters::Place::~Place() {
  if (owner_) owner_->give_back(*this);
}

ChangeWaiters::ChangeWaiters(std::size_t per_account, std::size_t in_all)
    : per_account_(per_account), in_all_(in_all) {}

std::optional<ChangeWaiters::Place> ChangeWaiters::take(std::int64_t account, const std::string& budget,
                                                        const std::string& device) {
  const std::lock_guard lock(mutex_);
  if (stopping_) return std::nullopt;
  auto& held_by_device = devices_[device];
  const bool taking_over = held_by_device.places > 0;
  auto& account_held = per_account_held_[account];
  // A pull that takes over from the device's own may go past the caps for
  // the moment the one before needs to end.
  if (!taking_over && (held_ >= in_all_ || account_held >= per_account_)) {
    if (account_held == 0) per_account_held_.erase(account);
    if (held_by_device.places == 0) devices_.erase(device);
    return std::nullopt;
  }
  ++account_held;
  ++held_;
  ++held_by_device.places;
  const std::uint64_t turn = ++held_by_device.turn;
  auto& waiting = budgets_[budget];
  ++waiting.waiters;
  if (taking_over) waiting.changed.notify_all();
  return Place(*this, account, budget, device, waiting.version, turn);
}

bool ChangeWaiters::wait(Place& place, std::chrono::milliseconds most) {
  std::unique_lock lock(mutex_);
  auto& budget = budgets_.at(place.budget_);
  const auto& device = devices_.at(place.device_);
  const bool woken = budget.changed.wait_for(
      lock, most, [&] { return stopping_ || budget.version != place.seen_ || device.turn != place.turn_; });
  place.seen_ = budget.version;
  return woken;
}

bool ChangeWaiters::superseded(const Place& place) const {
  const std::lock_guard lock(mutex_);
  const auto found = devices_.find(place.device_);
  return found != devices_.end() && found->second.turn != place.turn_;
}

void ChangeWaiters::appended(const std::string& budget) {
  const std::lock_guard lock(mutex_);
  const auto found = budgets_.find(budget);
  if (found == budgets_.end()) return;
  ++found->second.version;
  found->second.changed.notify_all();
}

void ChangeWaiters::stop() {
  const std::lock_guard lock(mutex_);
  stopping_ = true;
  for (auto& [id, budget] : budgets_) budget.changed.notify_all();
}

bool ChangeWaiters::stopping() const {
  const std::lock_guard lock(mutex_);
  return stopping_;
}

void ChangeWaiters::give_back(const Place& place) {
  const std::lock_guard lock(mutex_);
  --held_;
  if (const auto account = per_account_held_.find(place.account_); account != per_account_held_.end()) {
    if (--account->second == 0) per_account_held_.erase(account);
  }
  if (const auto budget = budgets_.find(place.budget_); budget != budgets_.end()) {
    if (--budget->second.waiters == 0) budgets_.erase(budget);
  }
  if (const auto device = devices_.find(place.device_); device != devices_.end()) {
    if (--device->second.places == 0) devices_.erase(device);
  }
}

}  // namespace tallyfern::backend
