/*
 * Recognises snapshot names by cutting off the fixed ends and checking the two parts around the
 * first dash.
 */
#include "core/export_snapshot.h"

#include <algorithm>

namespace tallyfern {

namespace {

constexpr std::string_view kPrefix = "export-";
constexpr std::string_view kSuffix = ".db";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z'); }

}  // namespace

bool is_export_snapshot_name(std::string_view name) {
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  std::string_view middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  auto dash = middle.find('-');
  if (dash == std::string_view::npos || dash == 0) return false;
  std::string_view time = middle.substr(0, dash);
  // For "export-17-a3.db" the parts are "17" and "a3". A further dash, a dot or a slash in the
  // second part fails the check, so a name cannot lead into another directory.
  std::string_view random = middle.substr(dash + 1);
  return std::all_of(time.begin(), time.end(), is_digit) && std::all_of(random.begin(), random.end(), is_lower_alnum);
}

}  // namespace tallyfern
