#include "lib/navigation_policy.h"

#include <gio/gio.h>

#include <string>
#include <string_view>

#include "core/app_origin.h"
#include "core/external_url.h"

namespace tallyfern {

namespace {

bool is_app_uri(std::string_view uri) {
  std::string origin = std::string(kAppOrigin) + "/";
  return uri.starts_with(origin) || uri == kAppOrigin;
}

void open_in_browser(std::string_view uri) {
  if (!uri.starts_with("http://") && !uri.starts_with("https://")) return;
  if (auto url = openable_url(uri)) {
    g_app_info_launch_default_for_uri_async(url.value().c_str(), nullptr, nullptr, nullptr, nullptr);
  }
}

const char* request_uri(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// The navigation-action decision cannot tell a frame from the main frame, so
// the main frame is held at its response, before anything of it is shown.
gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    open_in_browser(request_uri(webkit_navigation_action_get_request(action)));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = request_uri(webkit_response_policy_decision_get_request(response));
    if (webkit_response_policy_decision_is_main_frame_main_resource(response) && !is_app_uri(uri)) {
      open_in_browser(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// A page's window.open: no window is made; a web address opens in the browser.
GtkWidget* create_cb(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  open_in_browser(request_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

}  // namespace

void keep_on_app_origin(WebKitWebView* web_view) {
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(decide_policy_cb), nullptr);
  g_signal_connect(web_view, "create", G_CALLBACK(create_cb), nullptr);
}

}  // namespace tallyfern
