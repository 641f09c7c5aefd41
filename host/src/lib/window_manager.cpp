#include "lib/window_manager.h"

#include <memory>

#include "app_config.h"
#include "core/app_origin.h"
#include "lib/app_window.h"

namespace tallyfern {

namespace {

std::string main_start_uri() {
  // A start page named exactly "index.html" is loaded as the bare root, so the
  // page's path at start is "/".
  std::string page = config::kMainWindowStartPage;
  // For example, "index.html" gives the origin plus "/", while "setup.html" gives the origin plus
  // "/setup.html".
  return std::string(kAppOrigin) + "/" + (page == "index.html" ? "" : page);
}

}  // namespace

WindowManager::WindowManager(GtkApplication* app, WebKitWebContext* context, const bridge::Bridge& bridge,
                             const AssetSource& assets, bool automation)
    : app_(app), context_(context), bridge_(bridge), assets_(assets), automation_(automation) {}

WindowManager::~WindowManager() {
  // Windows may outlive the manager, and their handlers hold a pointer to it. Disconnecting also
  // frees each handler's Closing.
  for (auto& [label, entry] : windows_) g_signal_handler_disconnect(entry.window, entry.destroy_handler);
}

void WindowManager::open_main() {
  open({config::kMainWindowLabel, "", config::kProductName, config::kMainWindowWidth, config::kMainWindowHeight},
       config::kMainWindowMinWidth, config::kMainWindowMinHeight);
}

void WindowManager::load_main_start_page() {
  if (WebKitWebView* main = web_view(config::kMainWindowLabel))
    webkit_web_view_load_uri(main, main_start_uri().c_str());
}

Status WindowManager::create(const NewWindow& request) {
  // Opening assigns to the map by label, so a duplicate would replace the entry of a window that
  // is still open.
  if (windows_.contains(request.label)) return Error{"a window with label '" + request.label + "' already exists"};
  open(request, 0, 0);
  return {};
}

void WindowManager::open(const NewWindow& request, int min_width, int min_height) {
  WebKitWebView* web_view = bridge_.create_web_view(request.label, context_, automation_);
  GtkWindow* window = open_app_window(
      app_, web_view, assets_, {request.title, request.uri, request.width, request.height, min_width, min_height});
  // The closure owns the Closing, with its own copy of the label, since the request need not live
  // as long as the window.
  gulong handler = g_signal_connect_data(
      window, "destroy", G_CALLBACK(destroy_cb), std::make_unique<Closing>(Closing{this, request.label}).release(),
      [](gpointer data, GClosure*) { std::unique_ptr<Closing>(static_cast<Closing*>(data)); }, G_CONNECT_DEFAULT);
  windows_[request.label] = Entry{window, web_view, handler};
}

void WindowManager::destroy_cb(GtkWidget*, gpointer data) {
  auto* closing = static_cast<Closing*>(data);
  closing->manager->windows_.erase(closing->label);
}

GtkWindow* WindowManager::window(std::string_view label) const {
  // The map's transparent comparison lets a string_view be looked up without building a string.
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.window;
}

WebKitWebView* WindowManager::web_view(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.web_view;
}

std::vector<std::string> WindowManager::labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, entry] : windows_) labels.push_back(label);
  return labels;
}

}  // namespace tallyfern
