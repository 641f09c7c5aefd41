#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallyfern {

// The links of the app's own scheme among a start's arguments (the first
// start's, or those a second start forwards), in their order. An argument
// counts when it starts with the scheme and ":" in any letter case, has
// something after it and is valid UTF-8; every other argument is ignored.
std::vector<std::string> app_links(std::span<const std::string> arguments, std::string_view scheme);

}  // namespace tallyfern
