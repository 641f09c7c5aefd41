#include "budget_sync/change_waiters.h"

#include <utility>

namespace tallyfern::backend {

ChangeWaiters::Place::Place(ChangeWaiters& owner, std::int64_t account, std::string budget, std::uint64_t seen)
    : owner_(&owner), account_(account), budget_(std::move(budget)), seen_(seen) {}

ChangeWaiters::Place::Place(Place&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      account_(other.account_),
      budget_(std::move(other.budget_)),
      seen_(other.seen_) {}

ChangeWaiters::Place::~Place() {
  if (owner_) owner_->give_back(*this);
}

ChangeWaiters::ChangeWaiters(std::size_t per_account, std::size_t in_all)
    : per_account_(per_account), in_all_(in_all) {}

std::optional<ChangeWaiters::Place> ChangeWaiters::take(std::int64_t account, const std::string& budget) {
  const std::lock_guard lock(mutex_);
  if (stopping_ || held_ >= in_all_) return std::nullopt;
  auto& account_held = per_account_held_[account];
  if (account_held >= per_account_) return std::nullopt;
  ++account_held;
  ++held_;
  auto& waiting = budgets_[budget];
  ++waiting.waiters;
  return Place(*this, account, budget, waiting.version);
}

bool ChangeWaiters::wait(Place& place, std::chrono::milliseconds most) {
  std::unique_lock lock(mutex_);
  auto& budget = budgets_.at(place.budget_);
  const bool woken = budget.changed.wait_for(lock, most, [&] { return stopping_ || budget.version != place.seen_; });
  place.seen_ = budget.version;
  return woken;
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
}

}  // namespace tallyfern::backend
