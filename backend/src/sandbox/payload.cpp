/*
 * Reads typed fields from a JSON request body and refuses unfit ones with a 400 Refusal coded
 * invalid_payload. The lookups go through member, which treats a missing field, a JSON null and a
 * body that is not an object alike. The optional readers then return nullopt, while the required
 * ones refuse. A value of the wrong type is refused in both cases, so optional means that a field
 * may be absent, not that it may be malformed.
 */
#include "sandbox/payload.h"

#include <cmath>

#include "sandbox/calendar.h"
#include "sandbox/refusal.h"

namespace tallyfern::backend::sandbox {

namespace {

// Being noreturn, it lets the readers use a value right after the check that calls it. The message
// is the field name followed by the reason, as in "approve must be true or false".
[[noreturn]] void refuse(std::string_view name, std::string_view what) {
  throw Refusal(400, std::string(name) + " " + std::string(what), "invalid_payload");
}

// The pointer leads into payload, so it is valid just as long as payload lives and is not changed.
const nlohmann::json* member(const nlohmann::json& payload, std::string_view name) {
  if (!payload.is_object()) return nullptr;
  const auto it = payload.find(name);
  if (it == payload.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

std::string required_text(const nlohmann::json& payload, std::string_view name) {
  auto value = optional_text(payload, name);
  // An empty text counts as missing here, whereas optional_text passes it on. Text made of spaces
  // is accepted.
  if (!value || value->empty()) refuse(name, "is required");
  return *value;
}

std::optional<std::string> optional_text(const nlohmann::json& payload, std::string_view name) {
  const auto* value = member(payload, name);
  if (!value) return std::nullopt;
  if (!value->is_string()) refuse(name, "must be a text");
  return value->get<std::string>();
}

std::int64_t required_integer(const nlohmann::json& payload, std::string_view name, std::int64_t min,
                              std::int64_t max) {
  auto value = optional_integer(payload, name, min, max);
  if (!value) refuse(name, "is required");
  return *value;
}

std::optional<std::int64_t> optional_integer(const nlohmann::json& payload, std::string_view name, std::int64_t min,
                                             std::int64_t max) {
  const auto* value = member(payload, name);
  if (!value) return std::nullopt;
  const bool in_range = [&] {
    // The parser stores whole numbers without a minus sign as unsigned. Comparing them as such
    // matters for values above the signed range: 18446744073709551615 read as int64 would turn
    // into -1.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>() <= static_cast<std::uint64_t>(max);
    if (value->is_number_integer()) return value->get<std::int64_t>() >= min && value->get<std::int64_t>() <= max;
    if (!value->is_number_float()) return false;
    // 1000.0 is a whole number written as a decimal; 10.5 is not.
    const double number = value->get<double>();
    // A fraction shows up because trunc changes it: 10.5 becomes 10, while 1000.0 stays equal. The
    // range is tested on the double, before the conversion below.
    return std::isfinite(number) && std::trunc(number) == number && number >= static_cast<double>(min) &&
           number <= static_cast<double>(max);
  }();
  if (!in_range) refuse(name, "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
  const auto number =
      value->is_number_float() ? static_cast<std::int64_t>(value->get<double>()) : value->get<std::int64_t>();
  // The unsigned branch above looks at max alone, so min is enforced here: with a range of 100 to
  // 500, the value 50 passes the first check and is refused by this one.
  if (number < min) refuse(name, "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
  return number;
}

double required_amount(const nlohmann::json& payload, std::string_view name) {
  const auto* value = member(payload, name);
  if (!value) refuse(name, "is required");
  if (!value->is_number()) refuse(name, "must be a number");
  const double number = value->get<double>();
  // The limit applies to the size, not the sign: -999999.99 and 0 pass, 1000000 does not. Callers
  // that need a positive amount must check that themselves.
  if (!std::isfinite(number) || std::fabs(number) >= 1e6) refuse(name, "must be below a million in size");
  return number;
}

std::optional<bool> optional_flag(const nlohmann::json& payload, std::string_view name) {
  const auto* value = member(payload, name);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) refuse(name, "must be true or false");
  return value->get<bool>();
}

// Returns the text as it was sent, not the parsed day; parsing serves as the check.
std::string required_date(const nlohmann::json& payload, std::string_view name) {
  const auto text = required_text(payload, name);
  if (!parse_day(text)) refuse(name, "must be a date written YYYY-MM-DD");
  return text;
}

}  // namespace tallyfern::backend::sandbox
