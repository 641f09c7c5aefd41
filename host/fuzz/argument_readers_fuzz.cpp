// Any JSON a page can send as a call's arguments, read the way the services
// read theirs: each reader answers a value or a BadArgument, nothing else.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "bridge/command_router.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto args = nlohmann::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (!args.is_object()) return 0;
  tallyfern::bridge::Call call{"fuzz:call", std::move(args), std::nullopt, "main", nullptr};
  for (const char* name : {"db", "query", "width", "x", "label"}) {
    try {
      tallyfern::bridge::string_arg(call, name);
    } catch (const tallyfern::bridge::BadArgument&) {
    }
    try {
      int value = tallyfern::bridge::int_arg(call, name, 0, -100000, 100000);
      if (value < -100000 || value > 100000) __builtin_trap();
    } catch (const tallyfern::bridge::BadArgument&) {
    }
  }
  return 0;
}
