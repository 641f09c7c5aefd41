/*
 * Hooks a web context's download signals so that each download gets a destination, is recorded
 * once saved, and is reported to the page that started it. The context announces a download, and
 * handlers attached at that moment follow it to its end. A mark on the download object carries a
 * failure over to the finishing handler.
 */
#include "lib/downloads.h"

#include <glib.h>

#include <filesystem>
#include <string>

#include "bridge/bridge.h"
#include "core/download_destination.h"
#include "core/gobject_ptr.h"

namespace tallyfern {

namespace {

// Set on a download once it failed: "finished" follows "failed" as well.
constexpr char kFailedKey[] = "tallyfern-download-failed";

gboolean decide_destination_cb(WebKitDownload* download, gchar* suggested_filename, gpointer) {
  std::filesystem::path directory =
      downloads_directory(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
  // The error_code overload keeps a filesystem error from throwing through the C signal emission
  // that called this handler.
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  std::string path =
      free_destination(directory, visible_download_name(suggested_filename ? suggested_filename : "")).string();
  GPtr<gchar> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (uri) webkit_download_set_destination(download, uri.get());
  // TRUE ends the signal's emission: the destination has been decided here.
  return TRUE;
}

void failed_cb(WebKitDownload* download, GError* error, gpointer) {
  // Marked before looking for the web view, so a failed download goes unrecorded even when no page
  // is left to tell.
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
  if (WebKitWebView* web_view = webkit_download_get_web_view(download))
    bridge::Bridge::deliver(web_view, "download://failed", {{"message", error ? error->message : "unknown error"}});
}

void finished_cb(WebKitDownload* download, gpointer data) {
  if (g_object_get_data(G_OBJECT(download), kFailedKey)) return;
  const gchar* destination = webkit_download_get_destination(download);
  // WebKit reports the destination as a URI; the record and the page's message need a file path.
  GPtr<gchar> filename(destination ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr);
  if (!filename) return;
  std::filesystem::path path(filename.get());
  // Recorded before the web view is checked, so the file has its id even if its page has gone.
  int id = static_cast<SavedDownloads*>(data)->add(path);
  if (WebKitWebView* web_view = webkit_download_get_web_view(download)) {
    bridge::Bridge::deliver(
        web_view, "download://saved",
        {{"id", id}, {"name", path.filename().string()}, {"shown", shown_path(path, g_get_home_dir())}});
  }
}

void download_started_cb(WebKitWebContext*, WebKitDownload* download, gpointer saved) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination_cb), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(failed_cb), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(finished_cb), saved);
}

}  // namespace

void save_downloads_to_user_directory(WebKitWebContext* context, SavedDownloads& saved) {
  g_signal_connect(context, "download-started", G_CALLBACK(download_started_cb), &saved);
}

}  // namespace tallyfern
