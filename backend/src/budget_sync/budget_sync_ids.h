#pragma once

#include <string>
#include <string_view>

namespace tallyfern::backend {

// Budget and device ids: 32 lower-case hex digits from the system's random
// source. Anything else from outside is refused before it reaches SQL.
std::string new_budget_sync_id();
bool is_budget_sync_id(std::string_view text);

}  // namespace tallyfern::backend
