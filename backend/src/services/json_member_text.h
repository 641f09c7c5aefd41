#pragma once

#include <optional>
#include <string_view>

namespace tallyfern::backend {

// The exact text of one member's value in a JSON object text, as the sender
// wrote it (a signature covers those bytes, not a re-serialised copy). The
// text must already have been parsed as valid JSON. When the member occurs
// more than once the last one is answered, as the JSON parser keeps the
// last. Nullopt when the object has no such member.
std::optional<std::string_view> json_member_text(std::string_view object_text, std::string_view name);

}  // namespace tallyfern::backend
