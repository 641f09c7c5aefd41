#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallyfern::backend::sandbox {

using Day = std::chrono::sys_days;

// Today's calendar date in UTC.
Day today();
// "YYYY-MM-DD".
std::string format_day(Day day);
// The day a "YYYY-MM-DD" text names, or nullopt when the text is not one or
// names no real date (2023-02-30).
std::optional<Day> parse_day(std::string_view text);
// Seconds since the epoch, now.
std::int64_t unix_now();
// "YYYY-MM-DDTHH:MM:SSZ" for seconds since the epoch.
std::string format_timestamp(std::int64_t unix_seconds);

}  // namespace tallyfern::backend::sandbox
