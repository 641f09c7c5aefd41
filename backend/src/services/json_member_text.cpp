#include "services/json_member_text.h"

#include <nlohmann/json.hpp>

namespace tallyfern::backend {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_space(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_space(text[at])) ++at;
}

// `at` is on an opening quote; afterwards it is just past the closing one.
void skip_string(std::string_view text, std::size_t& at) {
  ++at;
  while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
  ++at;
}

// `at` is on the first character of a value; afterwards just past its end.
void skip_value(std::string_view text, std::size_t& at) {
  if (text[at] == '"') {
    skip_string(text, at);
    return;
  }
  if (text[at] == '{' || text[at] == '[') {
    int depth = 0;
    do {
      const char c = text[at];
      if (c == '"') {
        skip_string(text, at);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++at;
    } while (depth > 0 && at < text.size());
    return;
  }
  while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' && !is_space(text[at])) ++at;
}

}  // namespace

std::optional<std::string_view> json_member_text(std::string_view object_text, std::string_view name) {
  std::optional<std::string_view> found;
  // The parser accepts a UTF-8 byte order mark before the text.
  std::size_t at = object_text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  skip_space(object_text, at);
  if (at >= object_text.size() || object_text[at] != '{') return std::nullopt;
  ++at;
  while (true) {
    skip_space(object_text, at);
    if (at >= object_text.size() || object_text[at] != '"') return found;
    const auto key_start = at;
    skip_string(object_text, at);
    // Keys may be written with escapes; compare their decoded text.
    const auto key = nlohmann::json::parse(object_text.substr(key_start, at - key_start), nullptr, false);
    skip_space(object_text, at);
    ++at;  // the colon
    skip_space(object_text, at);
    if (at >= object_text.size()) return found;
    const auto value_start = at;
    skip_value(object_text, at);
    if (key.is_string() && key.get_ref<const std::string&>() == name) {
      found = object_text.substr(value_start, std::min(at, object_text.size()) - value_start);
    }
    skip_space(object_text, at);
    if (at >= object_text.size() || object_text[at] != ',') return found;
    ++at;
  }
}

}  // namespace tallyfern::backend
