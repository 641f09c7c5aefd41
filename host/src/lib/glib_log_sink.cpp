/*
 * Routes the host's log messages to GLib's standard-stream writer, but only when the flag or the
 * environment asks for it.
 */
#include "lib/glib_log_sink.h"

#include <glib.h>

#include <cstring>
#include <string>

#include "core/log.h"

namespace tallyfern {

namespace {

constexpr char kLogDomain[] = "tallyfern";

// GLib reserves its own ERROR level for fatal conditions, so an error here maps to CRITICAL; info
// leaves the switch for the final return.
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

bool glib_debug_asks_for_us() {
  const char* domains = g_getenv("G_MESSAGES_DEBUG");
  return domains && (std::strstr(domains, kLogDomain) || std::strstr(domains, "all"));
}

}  // namespace

void install_glib_log_sink_if_asked(bool verbose) {
  if (!verbose && !glib_debug_asks_for_us()) return;
  log::set_sink([](log::Level level, std::string_view message) {
    // The field length -1 means NUL-terminated, which a string_view does not promise, hence the
    // copy.
    std::string text(message);
    const GLogField fields[] = {
        {"GLIB_DOMAIN", kLogDomain, -1},
        {"MESSAGE", text.c_str(), -1},
    };
    // Straight to the standard streams: asking for diagnostics means every level.
    g_log_writer_standard_streams(glib_level(level), fields, G_N_ELEMENTS(fields), nullptr);
  });
}

}  // namespace tallyfern
