#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tallyfern::backend::sandbox {

// Readers of request members that check type and range. Each throws a
// Refusal (400, code "invalid_payload") naming the member when the check
// fails; an absent or null member counts as missing.

std::string required_text(const nlohmann::json& payload, std::string_view name);
std::optional<std::string> optional_text(const nlohmann::json& payload, std::string_view name);
// A whole number (an integral JSON number) within [min, max].
std::int64_t required_integer(const nlohmann::json& payload, std::string_view name, std::int64_t min, std::int64_t max);
std::optional<std::int64_t> optional_integer(const nlohmann::json& payload, std::string_view name, std::int64_t min,
                                             std::int64_t max);
// A finite number whose magnitude is below a million dollars.
double required_amount(const nlohmann::json& payload, std::string_view name);
std::optional<bool> optional_flag(const nlohmann::json& payload, std::string_view name);
// A year-month-day date text of a real calendar day.
std::string required_date(const nlohmann::json& payload, std::string_view name);

}  // namespace tallyfern::backend::sandbox
