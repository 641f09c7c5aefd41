#include "lib/application.h"

#include <cstring>
#include <string>

#include "app_config.h"
#include "core/log.h"
#include "lib/asset_scheme.h"

namespace tallyfern {

namespace {

constexpr char kLogDomain[] = "tallyfern";

GLogLevelFlags glib_level(log::Level level) {
  switch (level) {
    case log::Level::error:
      return G_LOG_LEVEL_CRITICAL;
    case log::Level::warning:
      return G_LOG_LEVEL_WARNING;
    case log::Level::info:
      break;
  }
  return G_LOG_LEVEL_INFO;
}

void install_glib_log_sink() {
  log::set_sink([](log::Level level, std::string_view message) {
    std::string text(message);
    const GLogField fields[] = {
        {"GLIB_DOMAIN", kLogDomain, -1},
        {"MESSAGE", text.c_str(), -1},
    };
    // Straight to the standard streams: asking for diagnostics means every level.
    g_log_writer_standard_streams(glib_level(level), fields, G_N_ELEMENTS(fields), nullptr);
  });
}

bool glib_debug_asks_for_us() {
  const char* domains = g_getenv("G_MESSAGES_DEBUG");
  return domains && (std::strstr(domains, kLogDomain) || std::strstr(domains, "all"));
}

}  // namespace

Application::Application(AppContext context, SetupHook setup)
    : context_(std::move(context)),
      setup_(std::move(setup)),
      app_(gtk_application_new(config::kIdentifier, G_APPLICATION_HANDLES_COMMAND_LINE)) {
  const GOptionEntry options[] = {
      {"automation", 0, 0, G_OPTION_ARG_NONE, nullptr, "Let a WebDriver session control the app", nullptr},
      {"verbose", 0, 0, G_OPTION_ARG_NONE, nullptr, "Print the host's diagnostics", nullptr},
      {},
  };
  g_application_add_main_option_entries(G_APPLICATION(app_.get()), options);
  g_signal_connect(app_.get(), "handle-local-options", G_CALLBACK(handle_local_options_cb), this);
  g_signal_connect(app_.get(), "startup", G_CALLBACK(startup_cb), this);
  g_signal_connect(app_.get(), "command-line", G_CALLBACK(command_line_cb), this);
}

int Application::run(int argc, char** argv) { return g_application_run(G_APPLICATION(app_.get()), argc, argv); }

gint Application::handle_local_options_cb(GApplication*, GVariantDict* options, gpointer self) {
  return static_cast<Application*>(self)->handle_local_options(options);
}

void Application::startup_cb(GApplication*, gpointer self) { static_cast<Application*>(self)->startup(); }

gint Application::command_line_cb(GApplication*, GApplicationCommandLine*, gpointer) {
  // The first start shows its window from startup; a later start's arguments
  // arrive here in the running instance, which changes nothing visible.
  return 0;
}

void Application::automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  static_cast<Application*>(self)->automation_started(session);
}

WebKitWebView* Application::create_web_view_cb(WebKitAutomationSession*, gpointer self) {
  return static_cast<Application*>(self)->main_window_.web_view;
}

gint Application::handle_local_options(GVariantDict* options) {
  automation_ = g_variant_dict_contains(options, "automation");
  if (g_variant_dict_contains(options, "verbose") || glib_debug_asks_for_us()) install_glib_log_sink();
  return -1;  // go on with the default handling
}

void Application::startup() {
  web_context_.reset(create_web_context());
  main_window_ = MainWindow::create(app_.get(), web_context_.get(), *context_.assets, automation_);
  if (setup_) setup_(*this);
}

WebKitWebContext* Application::create_web_context() {
  // Page storage (localStorage and friends) lives under the app's own
  // directories so it survives restarts.
  std::string data_dir = (context_.dirs.data / "webkit").string();
  std::string cache_dir = (context_.dirs.cache / "webkit").string();
  GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager.get());
  register_asset_scheme(context, context_.assets);
  if (automation_) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started_cb), this);
  }
  return context;
}

void Application::automation_started(WebKitAutomationSession* session) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, config::kProductName);
  webkit_application_info_set_version(info, config::kVersionMajor, config::kVersionMinor, config::kVersionPatch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(create_web_view_cb), this);
}

}  // namespace tallyfern
