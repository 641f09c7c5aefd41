#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/asset_source.h"

namespace tallyfern {

// The application window "main": one web view showing the start document.
// The window is owned by GTK (it lives while it is open); this only creates it.
struct MainWindow {
  GtkWindow* window;
  WebKitWebView* web_view;

  static MainWindow create(GtkApplication* app, WebKitWebContext* context, const AssetSource& assets,
                           bool controlled_by_automation);
};

}  // namespace tallyfern
