#include "services/login_throttle.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tallyfern::backend {

namespace {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;

// How failures under one key turn into waits: none while they are free, then
// the first wait, doubling with each further failure up to the longest.
struct Escalation {
  int free_failures;
  Duration first_wait;
  Duration longest_wait;

  Duration wait_after(std::int64_t failures) const {
    if (failures < free_failures) return Duration::zero();
    auto wait = first_wait;
    for (auto extra = failures - free_failures; extra > 0 && wait < longest_wait; --extra) wait *= 2;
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
constexpr Duration kForgetAfter = 1h;
// At most three rows per failed attempt, a few hundred bytes each (e-mails
// are at most 254 bytes): the table stays under ten megabytes.
constexpr std::int64_t kMostEntries = 20'000;

struct Key {
  std::string text;
  const Escalation* escalation;
};

// The three keys in the order of their text: every server locks their rows
// in that order, so two attempts can never wait for each other in a circle.
std::array<Key, 3> keys_of(std::string_view address, std::string_view email) {
  const std::string at(address);
  const std::string account(email);
  std::array<Key, 3> keys{Key{"pair " + at + " " + account, &kPerPair}, Key{"address " + at, &kPerAddress},
                          Key{"account " + account, &kPerAccount}};
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.text < b.text; });
  return keys;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<Duration>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

LoginThrottle::Admission LoginThrottle::admit(std::string_view address, std::string_view email) {
  const auto now = now_ms();
  const auto keys = keys_of(address, email);
  return db_.with([&](Connection& db) {
    return db.transaction([&]() -> Admission {
      db.query("DELETE FROM login_failures WHERE last_ms <= ?1", now - kForgetAfter.count()).run();
      // Rows for all three first, then locked: the check and the count that
      // follows it are one step on every server.
      db.query(
            "INSERT INTO login_failures (name, failures, last_ms) VALUES (?1, 0, ?4), (?2, 0, ?4), (?3, 0, ?4)"
            " ON CONFLICT (name) DO NOTHING",
            keys[0].text, keys[1].text, keys[2].text, now)
          .run();
      auto rows = db.query(std::string("SELECT name, failures, last_ms FROM login_failures WHERE name IN (?1, ?2, ?3)"
                                       " ORDER BY name") +
                               std::string(db.row_lock()),
                           keys[0].text, keys[1].text, keys[2].text);
      Duration wait{};
      while (rows.step()) {
        const auto key = rows.text(0);
        const auto found = std::find_if(keys.begin(), keys.end(), [&](const Key& k) { return k.text == key; });
        if (found == keys.end()) continue;
        wait = std::max(wait, Duration(rows.int64(2) - now) + found->escalation->wait_after(rows.int64(1)));
      }
      if (wait > Duration::zero()) return {false, std::chrono::ceil<std::chrono::seconds>(wait)};
      db.query("UPDATE login_failures SET failures = failures + 1, last_ms = ?4 WHERE name IN (?1, ?2, ?3)",
               keys[0].text, keys[1].text, keys[2].text, now)
          .run();
      // Past the cap, the least recently failing rows go.
      db.query(
            "DELETE FROM login_failures WHERE last_ms < (SELECT last_ms FROM login_failures"
            " ORDER BY last_ms DESC LIMIT 1 OFFSET ?1)",
            kMostEntries)
          .run();
      return {};
    });
  });
}

void LoginThrottle::failed(std::string_view address, std::string_view email) {
  const auto keys = keys_of(address, email);
  db_.with([&](Connection& db) {
    db.query("UPDATE login_failures SET last_ms = ?4 WHERE name IN (?1, ?2, ?3)", keys[0].text, keys[1].text,
             keys[2].text, now_ms())
        .run();
  });
}

void LoginThrottle::succeeded(std::string_view address, std::string_view email) {
  const auto keys = keys_of(address, email);
  const auto pair = "pair " + std::string(address) + " " + std::string(email);
  db_.with([&](Connection& db) {
    db.transaction([&] {
      db.query("DELETE FROM login_failures WHERE name = ?1", pair).run();
      db.query("UPDATE login_failures SET failures = failures - 1 WHERE name IN (?1, ?2, ?3)", keys[0].text,
               keys[1].text, keys[2].text)
          .run();
      db.query("DELETE FROM login_failures WHERE name IN (?1, ?2, ?3) AND failures <= 0", keys[0].text, keys[1].text,
               keys[2].text)
          .run();
    });
  });
}

}  // namespace tallyfern::backend
