#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallyfern::budget_sync {

// A reading of a hybrid logical clock: wall-clock milliseconds, a counter for
// readings that would otherwise not move forward, and the device number that
// orders two computers' readings of the same moment. Readings of different
// devices never compare equal, and the text form sorts as the readings do.
struct Hlc {
  std::int64_t millis = 0;
  std::uint32_t counter = 0;
  std::uint32_t device = 0;

  // "0190f3a2b4c1-0000-0003": 12, 4 and 4 hexadecimal digits.
  std::string text() const;
  static std::optional<Hlc> parse(std::string_view text);

  auto operator<=>(const Hlc&) const = default;
};

// The reading after last (none on a new store) for a change made on device
// at wall time now_millis: later than last and than every reading seen.
Hlc next_reading(const std::optional<Hlc>& last, std::int64_t now_millis, std::uint32_t device);

// Milliseconds since the epoch, from the system clock.
std::int64_t wall_millis();

}  // namespace tallyfern::budget_sync
