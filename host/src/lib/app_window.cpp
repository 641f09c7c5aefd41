#include "lib/app_window.h"

#include <filesystem>
#include <system_error>

#include "core/gobject_ptr.h"
#include "lib/navigation_policy.h"

namespace tallyfern {

namespace {

void set_icon_from_assets(GtkWindow* window, const AssetSource& assets) {
  auto png = assets.read("icon.png");
  if (!png) return;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  bool loaded =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr);
  if (loaded) gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

// A web view asks to close (window.close(), or an automation session ending):
// close its window; the application ends with its last window.
void web_view_close_cb(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// The web view shows none of the page's built-in dialog boxes: alert is a
// native dialog through the bridge, confirm answers no, prompt answers nothing.
gboolean script_dialog_cb(WebKitWebView*, WebKitScriptDialog*, gpointer) { return TRUE; }

// Without a GPU, accelerated compositing runs on a software GL in the CPU:
// every frame costs tens of milliseconds and tile buffers cost memory, so
// drawing the page directly is both faster and lighter there.
bool has_gpu() {
  std::error_code error;
  return !std::filesystem::is_empty("/dev/dri", error) && !error;
}

void draw_without_gpu(WebKitWebView* web_view) {
  if (has_gpu()) return;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(web_view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace

GtkWindow* open_app_window(GtkApplication* app, WebKitWebView* web_view, const AssetSource& assets,
                           const AppWindowOptions& options) {
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, options.width, options.height);
  set_icon_from_assets(window, assets);

  // The minimum applies to the inner (content) size.
  if (options.min_width > 0) gtk_widget_set_size_request(GTK_WIDGET(web_view), options.min_width, options.min_height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
  g_signal_connect_object(web_view, "close", G_CALLBACK(web_view_close_cb), window, G_CONNECT_DEFAULT);
  g_signal_connect(web_view, "script-dialog", G_CALLBACK(script_dialog_cb), nullptr);
  keep_on_app_origin(web_view);
  draw_without_gpu(web_view);

  if (!options.uri.empty()) webkit_web_view_load_uri(web_view, options.uri.c_str());
  gtk_widget_show_all(GTK_WIDGET(window));
  return window;
}

}  // namespace tallyfern
