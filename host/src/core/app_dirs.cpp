/*
 * Builds the per-user paths from the base directories GLib reports; it only joins names and
 * creates no directory on disk.
 */
#include "core/app_dirs.h"

#include <glib.h>

namespace tallyfern {

AppDirs AppDirs::for_identifier(const char* identifier) {
  std::filesystem::path data = std::filesystem::path(g_get_user_data_dir()) / identifier;
  return AppDirs{
      .config = std::filesystem::path(g_get_user_config_dir()) / identifier,
      .data = data,
      .local_data = data,
      .cache = std::filesystem::path(g_get_user_cache_dir()) / identifier,
      .log = data / "logs",
  };
}

}  // namespace tallyfern
