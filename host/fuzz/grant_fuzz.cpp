// Any grant document, and any window label and command checked against the
// compiled-in grant (the input's first line is the label).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/grant.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tallyfern::Grant grant = tallyfern::Grant::compiled_in().value();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  [[maybe_unused]] auto parsed = tallyfern::Grant::parse(text);
  std::size_t newline = text.find('\n');
  std::string_view label = text.substr(0, newline);
  std::string_view command = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
  auto checked = grant.check(label, command);
  // Nothing outside the two windows is ever allowed.
  if (checked.ok() && label != "main" && label != "plaid-link") __builtin_trap();
  return 0;
}
