/*
 * Supplies the current time as whole Unix seconds and as UTC text for storage.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace tallyfern::backend {

inline std::int64_t unix_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// ISO-8601 in UTC with milliseconds, e.g. "2026-03-04T05:06:07.089Z"; it
// sorts as text in time order.
inline std::string iso8601_utc(std::chrono::system_clock::time_point when = std::chrono::system_clock::now()) {
  // Seconds and fraction both come from this one count, so they cannot disagree: 1500 ms gives
  // second 1 and ".500Z".
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  const auto length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  char fraction[8];
  // Padding to three digits keeps text order equal to time order; 89 must become ".089Z", not
  // ".89Z".
  std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(milliseconds % 1000));
  return std::string(text, length) + fraction;
}

}  // namespace tallyfern::backend
