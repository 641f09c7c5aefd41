/*
 * Registers the window commands that pages can call. A handler reads its arguments, acts through
 * GTK or the registry and then replies; a bad argument leaves it as a thrown BadArgument before
 * anything is changed. Apart from creating a window and listing the labels, the commands act on
 * the caller's own window, found by the label in the call, so a page cannot name another window as
 * the target.
 */
#include "services/window_service.h"

#include "bridge/bridge.h"
#include "core/app_origin.h"

namespace tallyfern {

namespace {

using bridge::Call;
using bridge::ReplyPtr;
using nlohmann::json;

// Looks the window up anew on each call, as it may have closed since the page sent the command.
// The result is never null, so handlers pass it straight to GTK.
GtkWindow* caller_window(const Call& call, const WindowRegistry& windows) {
  GtkWindow* window = windows.window(call.window_label);
  if (!window) throw bridge::BadArgument("the calling window is gone");
  return window;
}

// GTK keeps window geometry in ints; these bounds leave room for its own
// arithmetic on them.
constexpr int kMaxSize = 1 << 15;
// Offsets may be negative, from -1048576 to 1048576, while sizes stop at 32768.
constexpr int kMaxOffset = 1 << 20;

// The lower bound is 1 because GTK refuses to resize a window to zero or less.
int size_arg(const Call& call, const char* name, int fallback) {
  return bridge::int_arg(call, name, fallback, 1, kMaxSize);
}

int offset_arg(const Call& call, const char* name) { return bridge::int_arg(call, name, 0, -kMaxOffset, kMaxOffset); }

// Secondary windows only ever show the app's own pages.
std::string app_uri(const std::string& url) {
  // The closing slash matters: without it, a URL whose host merely begins with the app's origin
  // would match.
  std::string origin = std::string(kAppOrigin) + "/";
  // "/reports" gets the origin put in front. "//host/x" is turned down because a browser reads it
  // as a page on another host.
  if (url.starts_with("/") && !url.starts_with("//")) return kAppOrigin + url;
  if (url.starts_with(origin)) return url;
  throw bridge::BadArgument("a window shows pages of the app only: " + url);
}

}  // namespace

// The handlers keep a reference to windows, so the registry must outlive the router's use of them.
void register_window_commands(bridge::CommandRouter& router, WindowRegistry& windows) {
  router.add("window:create", [&windows](const Call& call, ReplyPtr reply) {
    std::string label = bridge::string_arg(call, "label");
    if (!bridge::is_valid_label(label)) throw bridge::BadArgument("invalid window label: " + label);
    NewWindow request{label, app_uri(bridge::string_arg(call, "url")), call.args.value("title", std::string()),
                      size_arg(call, "width", 800), size_arg(call, "height", 600)};
    if (auto created = windows.create(request); !created)
      reply->fail(created.error());
    else
      reply->ok(nullptr);
  });
  router.add("window:close", [&windows](const Call& call, ReplyPtr reply) {
    // This only asks for the close, as the window's close button does, so the reply does not mean
    // that the window is gone.
    gtk_window_close(caller_window(call, windows));
    reply->ok(nullptr);
  });
  router.add("window:get_all_windows", [&windows](const Call&, ReplyPtr reply) { reply->ok(windows.labels()); });
  router.add("window:title", [&windows](const Call& call, ReplyPtr reply) {
    const char* title = gtk_window_get_title(caller_window(call, windows));
    // GTK returns null for a window without a title, and a JSON string cannot be built from a null
    // pointer.
    reply->ok(title ? title : "");
  });
  router.add("window:inner_size", [&windows](const Call& call, ReplyPtr reply) {
    // Measures the window's child rather than the window, which leaves out the decorations.
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(caller_window(call, windows)));
    reply->ok(
        {{"width", gtk_widget_get_allocated_width(content)}, {"height", gtk_widget_get_allocated_height(content)}});
  });
  router.add("window:is_visible", [&windows](const Call& call, ReplyPtr reply) {
    // GTK's boolean is an int; without the cast the page would get 1 instead of true.
    reply->ok(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(caller_window(call, windows)))));
  });

  router.add("window:set_title", [&windows](const Call& call, ReplyPtr reply) {
    gtk_window_set_title(caller_window(call, windows), bridge::string_arg(call, "title").c_str());
    reply->ok(nullptr);
  });
  router.add("window:set_size", [&windows](const Call& call, ReplyPtr reply) {
    // A missing side takes the default, not the current size: a call with only width 1000 gives
    // 1000 by 600.
    gtk_window_resize(caller_window(call, windows), size_arg(call, "width", 800), size_arg(call, "height", 600));
    reply->ok(nullptr);
  });
  router.add("window:set_position", [&windows](const Call& call, ReplyPtr reply) {
    gtk_window_move(caller_window(call, windows), offset_arg(call, "x"), offset_arg(call, "y"));
    reply->ok(nullptr);
  });
  router.add("window:set_focus", [&windows](const Call& call, ReplyPtr reply) {
    // Presenting also shows a hidden window, besides raising it.
    gtk_window_present(caller_window(call, windows));
    reply->ok(nullptr);
  });
  router.add("window:show", [&windows](const Call& call, ReplyPtr reply) {
    gtk_widget_show(GTK_WIDGET(caller_window(call, windows)));
    reply->ok(nullptr);
  });
  router.add("window:hide", [&windows](const Call& call, ReplyPtr reply) {
    gtk_widget_hide(GTK_WIDGET(caller_window(call, windows)));
    reply->ok(nullptr);
  });
}

}  // namespace tallyfern
