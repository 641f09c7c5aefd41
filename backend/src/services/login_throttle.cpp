#include "services/login_throttle.h"

#include <algorithm>
#include <array>
#include <span>

namespace tallyfern::backend {

namespace {

using namespace std::chrono_literals;
using Clock = LoginThrottle::Clock;

// How failures under one key turn into waits: none while they are free, then
// the first wait, doubling with each further failure up to the longest.
struct Escalation {
  int free_failures;
  Clock::duration first_wait;
  Clock::duration longest_wait;

  Clock::duration wait_after(int failures) const {
    if (failures < free_failures) return Clock::duration::zero();
    auto wait = first_wait;
    for (int extra = failures - free_failures; extra > 0 && wait < longest_wait; --extra) wait *= 2;
    return std::min(wait, longest_wait);
  }
};

// One address guessing one account: a few typos are free, then the waits
// double up to a quarter of an hour.
constexpr Escalation kPerPair{5, 1s, 15min};
// One address across accounts (spraying): more free failures, as one address
// can be many people (a household behind a router, every program on loopback).
constexpr Escalation kPerAddress{20, 1s, 15min};
// One account across addresses: mild and capped low, so that a stranger can
// make the owner wait half a minute at most, never lock them out.
constexpr Escalation kPerAccount{10, 1s, 30s};
// Failures this old are forgotten and their counts start over.
constexpr auto kForgetAfter = 1h;
// At most three entries per failed attempt, a few hundred bytes each (e-mails
// are at most 254 bytes): the table stays under ten megabytes.
constexpr std::size_t kMostEntries = 20'000;

struct Key {
  std::string text;
  const Escalation& escalation;
};

std::array<Key, 3> keys_of(std::string_view address, std::string_view email) {
  const std::string at(address);
  const std::string account(email);
  return {Key{"pair " + at + " " + account, kPerPair}, Key{"address " + at, kPerAddress},
          Key{"account " + account, kPerAccount}};
}

}  // namespace

LoginThrottle::Admission LoginThrottle::admit(std::string_view address, std::string_view email) {
  const auto now = Clock::now();
  const auto keys = keys_of(address, email);
  std::lock_guard lock(mutex_);
  forget_expired(now);
  Clock::duration wait{};
  for (const auto& key : keys) {
    const auto found = table_.find(key.text);
    if (found == table_.end()) continue;
    wait = std::max(wait, found->second.last + key.escalation.wait_after(found->second.count) - now);
  }
  if (wait > Clock::duration::zero()) return {false, std::chrono::ceil<std::chrono::seconds>(wait)};
  for (const auto& key : keys) count_failure(key.text, now);
  return {};
}

void LoginThrottle::failed(std::string_view address, std::string_view email) {
  const auto now = Clock::now();
  const auto keys = keys_of(address, email);
  std::lock_guard lock(mutex_);
  for (const auto& key : keys) {
    const auto found = table_.find(key.text);
    if (found == table_.end()) continue;
    found->second.last = now;
    by_age_.splice(by_age_.end(), by_age_, found->second.age);
  }
}

void LoginThrottle::succeeded(std::string_view address, std::string_view email) {
  const auto keys = keys_of(address, email);
  std::lock_guard lock(mutex_);
  forget(keys[0].text);
  for (const auto& key : std::span(keys).subspan(1)) {
    const auto found = table_.find(key.text);
    if (found != table_.end() && --found->second.count <= 0) forget(key.text);
  }
}

void LoginThrottle::count_failure(const std::string& key, Clock::time_point now) {
  auto [entry, added] = table_.try_emplace(key);
  if (added) {
    if (table_.size() > kMostEntries) forget(*by_age_.front());
    entry->second.age = by_age_.insert(by_age_.end(), &entry->first);
  } else {
    by_age_.splice(by_age_.end(), by_age_, entry->second.age);
  }
  ++entry->second.count;
  entry->second.last = now;
}

void LoginThrottle::forget(const std::string& key) {
  const auto found = table_.find(key);
  if (found == table_.end()) return;
  by_age_.erase(found->second.age);
  table_.erase(found);
}

void LoginThrottle::forget_expired(Clock::time_point now) {
  // by_age_ is in order of last failure, so the expired ones are at its front.
  while (!by_age_.empty() && now - table_.find(*by_age_.front())->second.last >= kForgetAfter) {
    forget(*by_age_.front());
  }
}

}  // namespace tallyfern::backend
