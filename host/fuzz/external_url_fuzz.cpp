// Any address a page asks the desktop to open.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/external_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto url = tallyfern::openable_url(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!url) return 0;
  // What is opened is valid text without control characters.
  const std::string& text = url.value();
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) __builtin_trap();
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
  return 0;
}
