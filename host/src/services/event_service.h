#pragma once

#include "bridge/command_router.h"
#include "services/window_registry.h"

namespace tallyfern {

// Events with JSON payloads between the app's windows. Listeners live in the
// pages; the host only carries events to every window or to one label.
void register_event_commands(bridge::CommandRouter& router, const WindowRegistry& windows);

// Delivers an event to every open window.
void emit_to_all(const WindowRegistry& windows, std::string_view event, const nlohmann::json& payload);

}  // namespace tallyfern
