#pragma once

#include <httplib.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tallyfern::backend {

// Readers of request members. Each answers 400 with a JSON error naming the
// member (code "invalid_request") and returns nullopt when the member is
// missing (where required) or of the wrong type.

// A text member; an absent optional one reads as "".
std::optional<std::string> text_member(const nlohmann::json& body, const char* name, httplib::Response& response,
                                       bool required = true);
std::optional<bool> flag_member(const nlohmann::json& body, const char* name, httplib::Response& response);
// A whole number from least to most.
std::optional<std::int64_t> integer_member(const nlohmann::json& body, const char* name, std::int64_t least,
                                           std::int64_t most, httplib::Response& response);
// A number (fractions allowed) from least to most.
std::optional<double> number_member(const nlohmann::json& body, const char* name, double least, double most,
                                    httplib::Response& response);

}  // namespace tallyfern::backend
