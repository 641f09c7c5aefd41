/*
 * Carries calls from a page to the host and events from the host to a page. Creating a web view
 * injects a script that holds the bridge's secret and the window's label, and ties an Endpoint to
 * the view's message signal. An incoming message must be an object with that secret, arrive while
 * the view shows an app page, and name a command; it then goes to the router as a Call, with a
 * Reply to take the answer. Events travel the other way as an asynchronous script call.
 */
#include "bridge/bridge.h"

#include <memory>
#include <random>

#include "bridge/bridge_bootstrap.h"
#include "core/app_origin.h"
#include "core/gobject_ptr.h"

namespace tallyfern::bridge {

namespace {

constexpr char kHandlerName[] = "tallyfern";

// Draws 32 hex digits of 4 bits each, 128 bits in all.
std::string random_secret() {
  std::random_device device;
  std::string secret;
  constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) secret.push_back(kHex[device() % 16]);
  return secret;
}

// The search resumes behind the inserted value, so a value that itself contains the placeholder is
// not expanded again and the loop ends.
void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

// Per web view: who is calling. The web view pointer is weak.
struct Endpoint {
  const Bridge* bridge;
  // Not owned: the router must outlive the signal connection that holds this endpoint.
  const CommandRouter* router;
  std::string secret;
  std::string label;
  WebKitWebView* web_view = nullptr;
};

bool is_app_page(WebKitWebView* web_view) {
  const char* uri = web_view ? webkit_web_view_get_uri(web_view) : nullptr;
  // The slash closes the host name; without it a host such as "localhost2" would match the prefix
  // too.
  std::string prefix = std::string(kAppOrigin) + "/";
  return uri && std::string_view(uri).starts_with(prefix);
}

// Byte arrays cross the process boundary as Base64 text: typed arrays arrive
// as plain objects keyed by index, which is slow and ambiguous.
std::optional<std::string> bytes_of(JSCValue* message) {
  if (!jsc_value_object_has_property(message, "bytes")) return std::nullopt;
  GObjectPtr<JSCValue> bytes(jsc_value_object_get_property(message, "bytes"));
  if (!jsc_value_is_string(bytes.get())) return std::nullopt;
  GPtr<char> text(jsc_value_to_string(bytes.get()));
  gsize length = 0;
  GPtr<guchar> decoded(g_base64_decode(text.get(), &length));
  // The explicit length keeps NUL bytes that the decoded data may contain.
  return std::string(reinterpret_cast<const char*>(decoded.get()), length);
}

// A missing or non-text property reads as "", which can never equal the 32-digit secret and which
// message_cb treats as no command.
std::string string_property(JSCValue* message, const char* name) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(message, name));
  if (!jsc_value_is_string(value.get())) return {};
  GPtr<char> text(jsc_value_to_string(value.get()));
  return text.get();
}

nlohmann::json args_of(JSCValue* message) {
  GObjectPtr<JSCValue> args(jsc_value_object_get_property(message, "args"));
  if (!jsc_value_is_object(args.get())) return nlohmann::json::object();
  GPtr<char> json(jsc_value_to_json(args.get(), 0));
  // Parsing with exceptions off gives a discarded value for bad text, and a JS array also passes
  // the object test above; the check below turns both into {}, which keeps Call::args an object.
  auto parsed = nlohmann::json::parse(json ? json.get() : "{}", nullptr, false);
  return parsed.is_object() ? parsed : nlohmann::json::object();
}

}  // namespace

bool is_valid_label(std::string_view label) {
  if (label.empty() || label.size() > 64) return false;
  // The cast is needed because isalnum is undefined for the negative values a plain char can hold.
  for (char c : label)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '/' || c == ':')) return false;
  return true;
}

Bridge::Bridge(const CommandRouter& router) : router_(router), secret_(random_secret()) {}

WebKitWebView* Bridge::create_web_view(const std::string& label, WebKitWebContext* context, bool automation) const {
  GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());

  std::string source = kBridgeBootstrap;
  // The JSON dump brings its own quotes and escapes, so a value lands in the script as one whole
  // string literal.
  replace_all(source, "@SECRET@", nlohmann::json(secret_).dump());
  replace_all(source, "@LABEL@", nlohmann::json(label).dump());
  const std::string app_pages = std::string(kAppOrigin) + "/*";
  const char* allow_list[] = {app_pages.c_str(), nullptr};
  // Injection at document start puts the bootstrap in place before the page's own scripts run; the
  // allow list keeps it, and the secret in it, out of frames of other origins.
  std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr),
      webkit_user_script_unref);
  webkit_user_content_manager_add_script(manager.get(), script.get());

  // The name registered here must equal the detail after "::" in the signal name below, or no
  // message reaches message_cb. No web view uses the manager yet, so nothing can arrive before the
  // signal is connected.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), kHandlerName, nullptr);
  auto endpoint = std::make_unique<Endpoint>(Endpoint{this, &router_, secret_, label});
  Endpoint* raw = endpoint.get();
  // The connection takes over the endpoint and its destroy callback frees it. The raw pointer was
  // taken beforehand because the web view, which needs the finished manager, can only be filled in
  // afterwards.
  g_signal_connect_data(
      manager.get(), "script-message-with-reply-received::tallyfern", G_CALLBACK(message_cb), endpoint.release(),
      [](gpointer data, GClosure*) { std::unique_ptr<Endpoint>(static_cast<Endpoint*>(data)); }, G_CONNECT_DEFAULT);

  auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                                manager.get(), "is-controlled-by-automation", automation, nullptr));
  raw->web_view = web_view;
  // GObject sets the field to null when the web view goes away, and is_app_page answers false for
  // null.
  g_object_add_weak_pointer(G_OBJECT(web_view), reinterpret_cast<gpointer*>(&raw->web_view));
  return web_view;
}

gboolean Bridge::message_cb(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* webkit_reply,
                            gpointer data) {
  const auto* endpoint = static_cast<const Endpoint*>(data);
  // Created before any check, so each path below has a reply to fail; one that is dropped
  // unanswered rejects the call in its destructor.
  auto reply = std::make_shared<Reply>(webkit_reply, jsc_value_get_context(message));
  if (!jsc_value_is_object(message)) {
    reply->fail("malformed call");
    return TRUE;
  }
  // Only the bootstrap of an app page knows the secret; anything else is a
  // frame of another origin (or a page that left the app) using the handler.
  if (string_property(message, "secret") != endpoint->secret || !is_app_page(endpoint->web_view)) {
    reply->fail("native access is limited to the app's own pages");
    return TRUE;
  }
  std::string command = string_property(message, "command");
  if (command.empty()) {
    reply->fail("malformed call: no command");
    return TRUE;
  }
  // The label comes from the endpoint, not from the message, so a page cannot speak for another
  // window. The Call is a local: a handler that answers later must copy what it needs from it,
  // while the shared reply may live on.
  Call call{std::move(command), args_of(message), bytes_of(message), endpoint->label, endpoint->web_view};
  endpoint->router->dispatch(call, std::move(reply));
  return TRUE;
}

void Bridge::deliver(WebKitWebView* web_view, std::string_view event, const nlohmann::json& payload) {
  // Events can carry deep links and results meant for the app alone.
  if (!is_app_page(web_view)) return;
  // Values travel as arguments, never spliced into the script text.
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  // Events can carry outside text (a deep link from the command line): text
  // that is not valid UTF-8 is replaced rather than thrown through GLib.
  GPtr<gchar> event_text(g_utf8_make_valid(event.data(), static_cast<gssize>(event.size())));
  std::string payload_text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  g_variant_dict_insert(&arguments, "event", "s", event_text.get());
  g_variant_dict_insert(&arguments, "payload", "s", payload_text.c_str());
  // The dictionary's keys become the script's variables "event" and "payload". The optional
  // chaining makes this a no-op in a page without the bootstrap object, and with no callback given
  // the script's result is ignored.
  webkit_web_view_call_async_javascript_function(web_view, "window.__TALLYFERN__?.deliver(event, JSON.parse(payload));",
                                                 -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

}  // namespace tallyfern::bridge
