// Any argument list a start may bring or a second start may forward (the
// input's NUL bytes separate the arguments, as in argv): what is taken as a
// link must be one of the arguments, of the app's scheme, and text the pages
// can be sent without the JSON dump throwing through a GLib callback.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/deep_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    arguments.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  auto links = tallyfern::app_links(arguments, "tallyfern");
  if (links.size() > arguments.size()) __builtin_trap();
  for (const auto& link : links) {
    if (link.size() <= 10 || g_ascii_strncasecmp(link.c_str(), "tallyfern:", 10) != 0) __builtin_trap();
    if (!g_utf8_validate(link.data(), static_cast<gssize>(link.size()), nullptr)) __builtin_trap();
  }
  // The strict dump throws on invalid text; it must never have to.
  [[maybe_unused]] auto payload = nlohmann::json(links).dump();
  return 0;
}
