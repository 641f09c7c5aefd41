#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/bridge.h"
#include "bridge/command_router.h"
#include "core/backend_setting.h"
#include "core/gobject_ptr.h"
#include "core/saved_downloads.h"
#include "lib/app_context.h"
#include "lib/local_backend.h"
#include "lib/window_manager.h"
#include "services/budget_sync/budget_sync_service.h"
#include "services/deep_link_service.h"
#include "services/dialog_service.h"
#include "services/file_service.h"
#include "services/keyring_service.h"
#include "services/sql_service.h"

namespace tallyfern {

class Application;

// Runs once, right after the main window is created.
using SetupHook = std::function<void(Application&)>;

// The desktop application: one GtkApplication (unique by identifier over the
// session bus), one web context shared by all web views, the windows, and the
// services the pages reach through the bridge.
class Application {
 public:
  Application(AppContext context, SetupHook setup);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the event loop; returns its exit status.
  int run(int argc, char** argv);

  const AppContext& context() const { return context_; }
  // The page files with the backend settings of this run; set at start-up.
  std::shared_ptr<const AssetSource> assets() const { return assets_; }

 private:
  static gint handle_local_options_cb(GApplication* app, GVariantDict* options, gpointer self);
  static void startup_cb(GApplication* app, gpointer self);
  static gint command_line_cb(GApplication* app, GApplicationCommandLine* command_line, gpointer self);
  static void shutdown_cb(GApplication* app, gpointer self);
  static void automation_started_cb(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* create_web_view_cb(WebKitAutomationSession* session, gpointer self);

  gint handle_local_options(GVariantDict* options);
  void startup();
  BackendSetting backend_setting() const;
  void register_services();
  void command_line(GApplicationCommandLine* command_line);
  void automation_started(WebKitAutomationSession* session);
  WebKitWebContext* create_web_context(const PolicyOrigins& origins);

  AppContext context_;
  SetupHook setup_;
  std::optional<std::string> backend_url_flag_;
  bool no_backend_start_flag_ = false;
  std::shared_ptr<const AssetSource> assets_;
  GObjectPtr<GtkApplication> app_;
  bridge::CommandRouter router_;
  bridge::Bridge bridge_;
  // Before the web context, so it outlives every download the context runs.
  SavedDownloads saved_downloads_;
  GObjectPtr<WebKitWebContext> web_context_;
  std::unique_ptr<WindowManager> windows_;
  std::unique_ptr<DeepLinkService> deep_links_;
  std::unique_ptr<DialogService> dialogs_;
  std::unique_ptr<FileService> files_;
  std::unique_ptr<KeyringService> keyring_;
  // Before the SQL service, whose workers finish its calls when it goes.
  std::unique_ptr<budget_sync::BudgetSyncService> budget_sync_;
  std::unique_ptr<SqlService> sql_;
  std::unique_ptr<LocalBackend> local_backend_;
  bool automation_ = false;
};

}  // namespace tallyfern
