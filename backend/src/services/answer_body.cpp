#include "services/answer_body.h"

namespace tallyfern::backend {

namespace {

void append_dump(std::string& out, const nlohmann::json& value) {
  out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void AnswerBody::set_ready(std::string key, std::string json_text) {
  ready_.insert_or_assign(std::move(key), std::move(json_text));
}

std::string AnswerBody::dump() const {
  if (ready_.empty() || !value_.is_object()) {
    return value_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  std::size_t size = 2;
  for (const auto& [key, text] : ready_) size += key.size() + text.size() + 4;
  std::string out;
  out.reserve(size + 64 * value_.size());
  out += '{';
  // Both maps are in key order; merge them, a ready member winning a tie.
  const auto& values = value_.get_ref<const nlohmann::json::object_t&>();
  auto value = values.begin();
  auto ready = ready_.begin();
  bool first = true;
  const auto member = [&](const std::string& key) {
    if (!first) out += ',';
    first = false;
    append_dump(out, nlohmann::json(key));
    out += ':';
  };
  while (value != values.end() || ready != ready_.end()) {
    if (ready == ready_.end() || (value != values.end() && value->first < ready->first)) {
      member(value->first);
      append_dump(out, value->second);
      ++value;
    } else {
      if (value != values.end() && value->first == ready->first) ++value;
      member(ready->first);
      out += ready->second;
      ++ready;
    }
  }
  out += '}';
  return out;
}

}  // namespace tallyfern::backend
