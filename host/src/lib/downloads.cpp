#include "lib/downloads.h"

#include <glib.h>

#include <filesystem>
#include <string>

#include "core/download_destination.h"
#include "core/gobject_ptr.h"

namespace tallyfern {

namespace {

gboolean decide_destination_cb(WebKitDownload* download, gchar* suggested_filename, gpointer) {
  std::filesystem::path directory =
      downloads_directory(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  std::string path =
      free_destination(directory, visible_download_name(suggested_filename ? suggested_filename : "")).string();
  GPtr<gchar> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (uri) webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void download_started_cb(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination_cb), nullptr);
}

}  // namespace

void save_downloads_to_user_directory(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(download_started_cb), nullptr);
}

}  // namespace tallyfern
