#pragma once

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge/command_router.h"

namespace tallyfern::bridge {

// The page <-> host channel. Each web view gets its own content manager, so
// every message is known to come from one window; only frames of the app's
// origin receive the bootstrap that can make calls.
class Bridge {
 public:
  explicit Bridge(const CommandRouter& router);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // A web view for the window `label`, wired to the bridge. The web view is
  // floating, for the window that adopts it.
  WebKitWebView* create_web_view(const std::string& label, WebKitWebContext* context, bool automation) const;

  // Calls the page's listeners of `event` in `web_view` with the payload.
  static void deliver(WebKitWebView* web_view, std::string_view event, const nlohmann::json& payload);

 private:
  static gboolean message_cb(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer endpoint);

  const CommandRouter& router_;
  std::string secret_;
};

// Labels name windows in calls and events; keep them to a safe alphabet.
bool is_valid_label(std::string_view label);

}  // namespace tallyfern::bridge
