#pragma once

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tallyfern::bridge {

// One page call after the bridge has checked where it came from.
struct Call {
  std::string command;               // "service:operation"
  nlohmann::json args;               // always an object
  std::optional<std::string> bytes;  // bytes sent beside the arguments, decoded
  std::string window_label;
  WebKitWebView* web_view;
};

}  // namespace tallyfern::bridge
