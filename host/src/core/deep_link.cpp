#include "core/deep_link.h"

#include <glib.h>

namespace tallyfern {

namespace {

// A link must be valid UTF-8: anything else cannot be a URL the app made,
// and the pages could not be handed it as text.
bool is_app_link(std::string_view argument, std::string_view scheme) {
  if (argument.size() <= scheme.size() + 1 || argument[scheme.size()] != ':') return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (g_ascii_tolower(argument[i]) != g_ascii_tolower(scheme[i])) return false;
  return g_utf8_validate(argument.data(), static_cast<gssize>(argument.size()), nullptr);
}

}  // namespace

std::vector<std::string> app_links(std::span<const std::string> arguments, std::string_view scheme) {
  std::vector<std::string> links;
  for (const auto& argument : arguments)
    if (is_app_link(argument, scheme)) links.push_back(argument);
  return links;
}

}  // namespace tallyfern
