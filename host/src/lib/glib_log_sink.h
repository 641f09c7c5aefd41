#pragma once

namespace tallyfern {

// Sends the host's diagnostics to GLib's standard streams, every level, when
// asked for with --verbose or G_MESSAGES_DEBUG naming "tallyfern" (or "all").
// Without that nothing is installed and nothing is printed.
void install_glib_log_sink_if_asked(bool verbose);

}  // namespace tallyfern
