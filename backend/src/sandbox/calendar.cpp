/*
 * Converts days and epoch seconds to and from the sandbox's date texts, all in UTC, since
 * system_clock counts from the Unix epoch and no time zone is applied.
 */
#include "sandbox/calendar.h"

#include <cstdio>

namespace tallyfern::backend::sandbox {

using namespace std::chrono;

Day today() { return floor<days>(system_clock::now()); }

std::string format_day(Day day) {
  const year_month_day date{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

std::optional<Day> parse_day(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  // Accepts plain digits only; signs and spaces, which the usual number parsers let through, make
  // the whole text invalid, as in "+123-01-02".
  const auto number = [&](std::size_t from, std::size_t length) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = from; i < from + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
  if (!y || !m || !d) return std::nullopt;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*m)}, day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return std::nullopt;
  return sys_days{date};
}

std::int64_t unix_now() { return duration_cast<seconds>(system_clock::now().time_since_epoch()).count(); }

std::string format_timestamp(std::int64_t unix_seconds) {
  const sys_seconds moment{seconds{unix_seconds}};
  // Flooring instead of truncating keeps the time of day non-negative before 1970: -1 becomes
  // 1969-12-31T23:59:59Z.
  const auto day = floor<days>(moment);
  const hh_mm_ss time{moment - day};
  char text[24];
  std::snprintf(text, sizeof text, "%sT%02d:%02d:%02dZ", format_day(day).c_str(),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace tallyfern::backend::sandbox
