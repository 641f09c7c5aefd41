#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "core/asset_source.h"

namespace tallyfern {

struct AppWindowOptions {
  std::string title;
  std::string uri;  // empty: no page until the caller loads one
  int width;
  int height;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
};

// A window of the application around one web view: title, size, icon, and the
// web view behaviours every app window shares. GTK owns the window; it lives
// while it is open.
GtkWindow* open_app_window(GtkApplication* app, WebKitWebView* web_view, const AssetSource& assets,
                           const AppWindowOptions& options);

}  // namespace tallyfern
