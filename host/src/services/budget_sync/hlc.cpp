#include "services/budget_sync/hlc.h"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace tallyfern::budget_sync {
namespace {

constexpr std::uint32_t kMaxCounter = 0xFFFF;
constexpr std::int64_t kMaxMillis = 0xFFFFFFFFFFFF;

template <typename T>
bool parse_hex(std::string_view digits, T& out) {
  auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), out, 16);
  return failure == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

std::string Hlc::text() const {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%012llx-%04x-%04x", static_cast<unsigned long long>(millis),
                static_cast<unsigned>(counter), static_cast<unsigned>(device));
  return buffer;
}

std::optional<Hlc> Hlc::parse(std::string_view text) {
  if (text.size() != 22 || text[12] != '-' || text[17] != '-') return std::nullopt;
  Hlc reading;
  if (!parse_hex(text.substr(0, 12), reading.millis) || !parse_hex(text.substr(13, 4), reading.counter) ||
      !parse_hex(text.substr(18, 4), reading.device)) {
    return std::nullopt;
  }
  return reading;
}

Hlc next_reading(const std::optional<Hlc>& last, std::int64_t now_millis, std::uint32_t device) {
  Hlc reading{std::min(now_millis, kMaxMillis), 0, device & 0xFFFF};
  if (!last || last->millis < reading.millis) return reading;
  // The wall clock stands still or runs behind a reading already made or
  // seen: count on from that reading instead.
  reading.millis = last->millis;
  reading.counter = last->counter + 1;
  if (reading.counter > kMaxCounter) {
    reading.millis += 1;
    reading.counter = 0;
  }
  return reading;
}

std::int64_t wall_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tallyfern::budget_sync
