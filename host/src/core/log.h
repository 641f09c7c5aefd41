#pragma once

#include <functional>
#include <string_view>

namespace tallyfern::log {

enum class Level { error, warning, info };

using Sink = std::function<void(Level, std::string_view)>;

// No sink is installed by default, so the host prints nothing unless asked.
// Installing a sink is meant for start-up (before other threads log) and tests.
void set_sink(Sink sink);

void error(std::string_view message);
void warning(std::string_view message);
void info(std::string_view message);

}  // namespace tallyfern::log
