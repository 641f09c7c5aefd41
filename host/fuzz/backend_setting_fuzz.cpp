// Any --backend-url and settings file (the input's first NUL byte separates
// them): the address in use must be one whose origin cannot break out of the
// content policy's source list, with the page module written without a throw.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/backend_setting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find('\0');
  std::string flag(input.substr(0, split));
  std::string file(split == std::string_view::npos ? "" : input.substr(split + 1));
  auto setting = tallyfern::resolve_backend_setting({flag, false, file, "http://127.0.0.1:47630"});
  const auto& url = setting.url;
  if (url.origin.empty() || url.base.rfind(url.origin, 0) != 0) __builtin_trap();
  for (char c : url.origin) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == '/' ||
                   c == '[' || c == ']';
    if (!allowed) __builtin_trap();
  }
  tallyfern::is_loopback_host(url.host);
  tallyfern::local_listen_address(url);
  tallyfern::backend_settings_module(url, tallyfern::policy_origins(url.origin, flag, file));
  return 0;
}
