#include "lib/main_window.h"

#include <string>

#include "app_config.h"
#include "core/gobject_ptr.h"
#include "lib/asset_scheme.h"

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

std::string start_uri() {
  // A start page named exactly "index.html" is loaded as the bare root, so the
  // page's path at start is "/".
  std::string page = config::kMainWindowStartPage;
  return std::string(kAppOrigin) + "/" + (page == "index.html" ? "" : page);
}

}  // namespace

MainWindow MainWindow::create(GtkApplication* app, WebKitWebContext* context, const AssetSource& assets,
                              bool controlled_by_automation) {
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window, config::kProductName);
  gtk_window_set_default_size(window, config::kMainWindowWidth, config::kMainWindowHeight);
  set_icon_from_assets(window, assets);

  auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                "is-controlled-by-automation", controlled_by_automation, nullptr));
  // The minimum applies to the inner (content) size.
  gtk_widget_set_size_request(GTK_WIDGET(web_view), config::kMainWindowMinWidth, config::kMainWindowMinHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
  g_signal_connect_object(web_view, "close", G_CALLBACK(web_view_close_cb), window, G_CONNECT_DEFAULT);

  webkit_web_view_load_uri(web_view, start_uri().c_str());
  gtk_widget_show_all(GTK_WIDGET(window));
  return MainWindow{window, web_view};
}

}  // namespace tallyfern
