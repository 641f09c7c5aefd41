#include "lib/application.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app_config.h"
#include "core/log.h"
#include "lib/asset_scheme.h"
#include "lib/downloads.h"
#include "lib/glib_log_sink.h"
#include "lib/main_loop.h"
#include "local_server/local_server.h"
#include "services/app_info_service.h"
#include "services/budget_sync_commands.h"
#include "services/download_commands.h"
#include "services/event_service.h"
#include "services/file_commands.h"
#include "services/keyring_commands.h"
#include "services/local_server_commands.h"
#include "services/shell_service.h"
#include "services/sql_commands.h"
#include "services/window_service.h"

namespace tallyfern {

Application::Application(AppContext context, SetupHook setup)
    : context_(std::move(context)),
      setup_(std::move(setup)),
      app_(gtk_application_new(config::kIdentifier, G_APPLICATION_HANDLES_COMMAND_LINE)),
      router_(context_.grant),
      bridge_(router_) {
  const GOptionEntry options[] = {
      {"automation", 0, 0, G_OPTION_ARG_NONE, nullptr, "Let a WebDriver session control the app", nullptr},
      {"verbose", 0, 0, G_OPTION_ARG_NONE, nullptr, "Print the host's diagnostics", nullptr},
      {"backend-url", 0, 0, G_OPTION_ARG_STRING, nullptr, "Talk to the backend at URL (over the settings file)", "URL"},
      {"no-backend-start", 0, 0, G_OPTION_ARG_NONE, nullptr,
       "Never start the installed backend, even when nothing answers at a loopback address", nullptr},
      {},
  };
  g_application_add_main_option_entries(G_APPLICATION(app_.get()), options);
  g_signal_connect(app_.get(), "handle-local-options", G_CALLBACK(handle_local_options_cb), this);
  g_signal_connect(app_.get(), "startup", G_CALLBACK(startup_cb), this);
  g_signal_connect(app_.get(), "command-line", G_CALLBACK(command_line_cb), this);
  g_signal_connect(app_.get(), "shutdown", G_CALLBACK(shutdown_cb), this);
}

int Application::run(int argc, char** argv) { return g_application_run(G_APPLICATION(app_.get()), argc, argv); }

gint Application::handle_local_options_cb(GApplication*, GVariantDict* options, gpointer self) {
  return static_cast<Application*>(self)->handle_local_options(options);
}

void Application::startup_cb(GApplication*, gpointer self) { static_cast<Application*>(self)->startup(); }

// The 0 becomes the exit status of the start that sent the arguments, whatever they held.
gint Application::command_line_cb(GApplication*, GApplicationCommandLine* command_line, gpointer self) {
  static_cast<Application*>(self)->command_line(command_line);
  return 0;
}

void Application::shutdown_cb(GApplication*, gpointer self) {
  // Services hold window pointers; drop them before GTK tears windows down.
  auto* app = static_cast<Application*>(self);
  app->sql_.reset();
  app->dialogs_.reset();
  app->deep_links_.reset();
  app->windows_.reset();
  app->local_backend_.reset();
}

void Application::automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  static_cast<Application*>(self)->automation_started(session);
}

// An automation session is given the main window's existing web view; no new one is created for
// it.
WebKitWebView* Application::create_web_view_cb(WebKitAutomationSession*, gpointer self) {
  return static_cast<Application*>(self)->windows_->web_view(config::kMainWindowLabel);
}

gint Application::handle_local_options(GVariantDict* options) {
  automation_ = g_variant_dict_contains(options, "automation");
  install_glib_log_sink_if_asked(g_variant_dict_contains(options, "verbose"));
  // Only the first instance uses these: a later start hands over its links.
  const gchar* backend_url = nullptr;
  if (g_variant_dict_lookup(options, "backend-url", "&s", &backend_url)) backend_url_flag_ = backend_url;
  no_backend_start_flag_ = g_variant_dict_contains(options, "no-backend-start");
  return -1;  // go on with the default handling
}

void Application::startup() {
  BackendSetting backend = backend_setting();
  PolicyOrigins origins =
      policy_origins(backend.url.origin, config::kPlaidLinkScriptOrigin, config::kPaymentScriptOrigin);
  assets_ = std::make_shared<OverlayAssetSource>(context_.assets, kBackendSettingsModule,
                                                 backend_settings_module(backend.url, origins));
  web_context_.reset(create_web_context(origins));
  windows_ = std::make_unique<WindowManager>(app_.get(), web_context_.get(), bridge_, *assets_, automation_);
  register_services();
  windows_->open_main();
  if (setup_) setup_(*this);
  // The first page loads once the backend answers (or will not), so no page
  // calls a backend that is still starting.
  local_backend_ = std::make_unique<LocalBackend>(backend, context_.dirs.data / "backend",
                                                  [this] { windows_->load_main_start_page(); });
}

BackendSetting Application::backend_setting() const {
  std::vector<std::string> problems;
  auto file_text = read_settings_file(context_.dirs.config / kSettingsFileName, problems);
  BackendSetting setting =
      resolve_backend_setting({backend_url_flag_, no_backend_start_flag_, file_text, config::kBackendBaseUrl});
  problems.insert(problems.end(), setting.problems.begin(), setting.problems.end());
  for (const auto& problem : problems) log::warning("[settings] " + problem);
  log::info("[settings] backend " + setting.url.base + (setting.start_when_silent ? "" : ", never started here"));
  return setting;
}

void Application::register_services() {
  // The shell's core services first, then the app's services in their fixed
  // order. Single instance is the GtkApplication itself.
  register_app_info_commands(router_);
  register_event_commands(router_, *windows_);
  register_window_commands(router_, *windows_);
  deep_links_ = std::make_unique<DeepLinkService>(*windows_);
  deep_links_->register_commands(router_);
  dialogs_ = std::make_unique<DialogService>(*windows_);
  dialogs_->register_commands(router_);
  if (automation_) dialogs_->expose_for_automation(G_ACTION_MAP(app_.get()));
  register_shell_commands(router_);
  register_download_commands(router_, saved_downloads_);
  register_local_server_commands(router_, local_server::holds_port);
  files_ = std::make_unique<FileService>(context_.grant.file_scope(context_.dirs));
  register_file_commands(router_, *files_, context_.dirs);
  keyring_ = std::make_unique<KeyringService>(main_loop_dispatcher());
  register_keyring_commands(router_, *keyring_);
  sql_ = std::make_unique<SqlService>(context_.dirs.data, main_loop_dispatcher(), SqlService::kDefaultPoolSize,
                                      context_.grant.file_scope(context_.dirs));
  register_sql_commands(router_, *sql_);
  budget_sync_ = std::make_unique<budget_sync::BudgetSyncService>(*sql_);
  register_budget_sync_commands(router_, *budget_sync_);
}

void Application::command_line(GApplicationCommandLine* command_line) {
  // Both the first start and later starts (forwarded by the single-instance
  // channel) land here. Only links of the app's scheme matter; nothing else
  // about a later start changes what the user sees.
  gint argc = 0;
  GStrv argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
  g_strfreev(argv);
  if (g_application_command_line_get_is_remote(command_line) &&
      g_variant_dict_contains(g_application_command_line_get_options_dict(command_line), "backend-url")) {
    log::info("[settings] a later start's --backend-url is ignored: the running app keeps its backend");
  }
  deep_links_->deliver(arguments);
}

WebKitWebContext* Application::create_web_context(const PolicyOrigins& origins) {
  // Page storage (localStorage and friends) lives under the app's own
  // directories so it survives restarts.
  std::string data_dir = (context_.dirs.data / "webkit").string();
  std::string cache_dir = (context_.dirs.cache / "webkit").string();
  GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager.get());
  register_asset_scheme(context, assets_, origins, context_.dirs.data);
  save_downloads_to_user_directory(context, saved_downloads_);
  if (automation_) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started_cb), this);
  }
  return context;
}

// The name and version identify the application to the WebDriver side. The session takes its own
// reference to the info, so the local one can be released at the end. Connecting create-web-view
// is what lets the session obtain a view to control.
void Application::automation_started(WebKitAutomationSession* session) {
  std::unique_ptr<WebKitApplicationInfo, decltype(&webkit_application_info_unref)> info(webkit_application_info_new(),
                                                                                        webkit_application_info_unref);
  webkit_application_info_set_name(info.get(), config::kProductName);
  webkit_application_info_set_version(info.get(), config::kVersionMajor, config::kVersionMinor, config::kVersionPatch);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_web_view_cb), this);
}

}  // namespace tallyfern
