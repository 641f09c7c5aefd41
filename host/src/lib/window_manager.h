#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "bridge/bridge.h"
#include "core/asset_source.h"
#include "services/window_registry.h"

namespace tallyfern {

// Creates the app's windows and knows them by label until they close. All web
// views share one web context, so they share page storage, while each keeps
// its own page state.
class WindowManager final : public WindowRegistry {
 public:
  WindowManager(GtkApplication* app, WebKitWebContext* context, const bridge::Bridge& bridge, const AssetSource& assets,
                bool automation);
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  ~WindowManager() override;

  // The window "main" from the build-time configuration, without a page yet.
  void open_main();
  // Loads the start page into the main window, when it is still open.
  void load_main_start_page();

  GtkWindow* window(std::string_view label) const override;
  WebKitWebView* web_view(std::string_view label) const override;
  std::vector<std::string> labels() const override;
  Status create(const NewWindow& request) override;

 private:
  struct Entry {
    GtkWindow* window;
    WebKitWebView* web_view;
    gulong destroy_handler;
  };
  struct Closing {
    WindowManager* manager;
    std::string label;
  };

  static void destroy_cb(GtkWidget* window, gpointer closing);
  void open(const NewWindow& request, int min_width, int min_height);

  GtkApplication* app_;
  WebKitWebContext* context_;
  const bridge::Bridge& bridge_;
  const AssetSource& assets_;
  bool automation_;
  std::map<std::string, Entry, std::less<>> windows_;
};

}  // namespace tallyfern
