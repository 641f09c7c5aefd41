#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace tallyfern::backend {

// A JSON object answer some of whose members are ready JSON text, such as
// records the database keeps as JSON, so that they are written out as they
// are instead of being parsed and written again. dump() gives the same text
// as dumping the object with those members parsed in: members in key order.
class AnswerBody {
 public:
  AnswerBody(nlohmann::json value = nlohmann::json::object()) : value_(std::move(value)) {}

  nlohmann::json& value() { return value_; }
  const nlohmann::json& value() const { return value_; }
  // Sets a member to JSON text, which must be valid JSON as nlohmann::json
  // writes it (no spaces). It takes the place of a value of the same key.
  // Only for an object value.
  void set_ready(std::string key, std::string json_text);
  bool has_ready() const { return !ready_.empty(); }

  // The answer's text; invalid UTF-8 in values is replaced, not thrown on.
  std::string dump() const;

 private:
  nlohmann::json value_;
  std::map<std::string, std::string, std::less<>> ready_;
};

}  // namespace tallyfern::backend
