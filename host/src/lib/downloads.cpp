#include "lib/downloads.h"

#include <glib.h>

#include <filesystem>
#include <string>

#include "core/gobject_ptr.h"

namespace tallyfern {

namespace {

std::filesystem::path downloads_directory() {
  const char* directory = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return directory ? std::filesystem::path(directory) : std::filesystem::current_path();
}

// "name.ext", then "name (1).ext", "name (2).ext"… whichever is free.
std::filesystem::path free_destination(const std::filesystem::path& directory, const std::string& suggested) {
  // Only the final component of the suggestion counts: it must not climb out.
  std::filesystem::path name = std::filesystem::path(suggested).filename();
  if (name.empty() || name == "." || name == "..") name = "download";
  std::filesystem::path candidate = directory / name;
  for (int n = 1; std::filesystem::exists(candidate); ++n)
    candidate = directory / (name.stem().string() + " (" + std::to_string(n) + ")" + name.extension().string());
  return candidate;
}

gboolean decide_destination_cb(WebKitDownload* download, gchar* suggested_filename, gpointer) {
  std::filesystem::path directory = downloads_directory();
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  std::string path = free_destination(directory, suggested_filename ? suggested_filename : "").string();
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
