/*
 * Reads typed members out of a JSON body that must already be an object. A failed read writes the
 * 400 answer itself and returns nullopt, so the caller must stop there and not answer again.
 */
#include "http/request_members.h"

#include <cmath>

#include "http/json_answer.h"

namespace tallyfern::backend {

namespace {

// T is named at each call because nothing in the arguments lets the compiler deduce it.
template <typename T>
std::optional<T> refuse(httplib::Response& response, const std::string& message) {
  answer_error(response, 400, message, "invalid_request");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> text_member(const nlohmann::json& body, const char* name, httplib::Response& response,
                                       bool required) {
  const auto member = body.find(name);
  // Optional covers absence only: a member that is present but null or a number is still refused
  // below.
  if (member == body.end() && !required) return std::string();
  if (member == body.end() || !member->is_string()) {
    return refuse<std::string>(response, std::string(name) + " must be text");
  }
  return member->get<std::string>();
}

std::optional<bool> flag_member(const nlohmann::json& body, const char* name, httplib::Response& response) {
  const auto member = body.find(name);
  if (member == body.end() || !member->is_boolean()) {
    return refuse<bool>(response, std::string(name) + " must be true or false");
  }
  return member->get<bool>();
}

std::optional<std::int64_t> integer_member(const nlohmann::json& body, const char* name, std::int64_t least,
                                           std::int64_t most, httplib::Response& response) {
  const auto member = body.find(name);
  const auto range = " from " + std::to_string(least) + " to " + std::to_string(most);
  // The test is on the JSON type, so 5.0 is refused although its value is whole.
  if (member == body.end() || !member->is_number_integer()) {
    return refuse<std::int64_t>(response, std::string(name) + " must be a whole number" + range);
  }
  // Unsigned members above the signed range read as out of range, not wrapped.
  if (member->is_number_unsigned() && member->get<std::uint64_t>() > static_cast<std::uint64_t>(most)) {
    return refuse<std::int64_t>(response, std::string(name) + " must be a whole number" + range);
  }
  // Safe to convert by now: an unsigned 18446744073709551615, which would have become -1, was
  // refused above.
  const auto value = member->get<std::int64_t>();
  if (value < least || value > most) {
    return refuse<std::int64_t>(response, std::string(name) + " must be a whole number" + range);
  }
  return value;
}

std::optional<double> number_member(const nlohmann::json& body, const char* name, double least, double most,
                                    httplib::Response& response) {
  const auto member = body.find(name);
  // The order matters: get runs only once the member is known to be a number. The finite test is
  // needed because NaN would pass both range comparisons.
  if (member == body.end() || !member->is_number() || !std::isfinite(member->get<double>()) ||
      member->get<double>() < least || member->get<double>() > most) {
    return refuse<double>(response, std::string(name) + " must be a number from " + std::to_string(least) + " to " +
                                        std::to_string(most));
  }
  return member->get<double>();
}

}  // namespace tallyfern::backend
