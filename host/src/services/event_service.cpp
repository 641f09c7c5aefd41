/*
 * Passes events on to the web views of open windows. Both commands answer null whether or not a
 * window received the event, so a sender cannot tell if anyone was listening. The handlers hold
 * the window registry by reference, so it must outlive the router.
 */
#include "services/event_service.h"

#include "bridge/bridge.h"

namespace tallyfern {

namespace {

using bridge::Call;
using bridge::ReplyPtr;

// An absent payload is delivered as null, so an event can be sent by name alone.
nlohmann::json payload_of(const Call& call) {
  auto it = call.args.find("payload");
  return it == call.args.end() ? nlohmann::json(nullptr) : *it;
}

}  // namespace

void emit_to_all(const WindowRegistry& windows, std::string_view event, const nlohmann::json& payload) {
  for (const auto& label : windows.labels())
    if (WebKitWebView* web_view = windows.web_view(label)) bridge::Bridge::deliver(web_view, event, payload);
}

void register_event_commands(bridge::CommandRouter& router, const WindowRegistry& windows) {
  router.add("event:emit", [&windows](const Call& call, ReplyPtr reply) {
    // The sender is not left out: its own window gets the event too.
    emit_to_all(windows, bridge::string_arg(call, "event"), payload_of(call));
    reply->ok(nullptr);
  });
  router.add("event:emit_to", [&windows](const Call& call, ReplyPtr reply) {
    std::string target = bridge::string_arg(call, "target");
    std::string event = bridge::string_arg(call, "event");
    // An event for a window that is not open is dropped, as with any emit.
    if (WebKitWebView* web_view = windows.web_view(target)) bridge::Bridge::deliver(web_view, event, payload_of(call));
    reply->ok(nullptr);
  });
}

}  // namespace tallyfern
