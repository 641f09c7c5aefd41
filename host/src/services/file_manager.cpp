/*
 * Shows a file in asynchronous steps: get the session bus, call ShowItems on it, and open the
 * containing folder if either fails. One heap-allocated ShowRequest travels through the callbacks
 * as their user data. Each callback first takes it back into a unique_ptr, then finishes it or
 * hands it to the next step, so it has one owner at a time and done is called from a single
 * branch.
 */
#include "services/file_manager.h"

#include <gio/gio.h>

#include <memory>
#include <utility>

#include "core/gobject_ptr.h"
#include "core/log.h"

namespace tallyfern {

namespace {

// A file manager that is slow to start still answers well within this.
constexpr int kShowItemsTimeoutMs = 10000;

// Holds copies, since the caller's arguments may be gone when a callback runs.
struct ShowRequest {
  std::filesystem::path file;
  OpenUri open_folder;
  OpenDone done;
};

void open_folder_instead(std::unique_ptr<ShowRequest> request) {
  GPtr<gchar> folder(g_filename_to_uri(request->file.parent_path().c_str(), nullptr, nullptr));
  if (!folder) {
    request->done(Error{"cannot name the folder of " + request->file.string()});
    return;
  }
  request->open_folder(folder.get(), std::move(request->done));
}

void shown_cb(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShowRequest> request(static_cast<ShowRequest*>(data));
  GError* raw_error = nullptr;
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error);
  if (answer) {
    g_variant_unref(answer);
    request->done({});
    return;
  }
  GErrorPtr error(raw_error);
  // Logged as information because done gets an error only if opening the folder fails too.
  log::info(std::string("[file manager] ShowItems failed, opening the folder instead: ") + error->message);
  open_folder_instead(std::move(request));
}

void bus_cb(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ShowRequest> request(static_cast<ShowRequest*>(data));
  GError* raw_error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &raw_error));
  // Held just to be freed: whatever the reason, the folder is the fallback.
  GErrorPtr error(raw_error);
  GPtr<gchar> uri(g_filename_to_uri(request->file.c_str(), nullptr, nullptr));
  if (!bus || !uri) {
    open_folder_instead(std::move(request));
    return;
  }
  // The null marks the end of the list for "^as", which copies the strings, so uri may be freed
  // when this function returns.
  const gchar* uris[] = {uri.get(), nullptr};
  // The call holds its own reference to the connection until it answers.
  g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, shown_cb, request.release());
}

void launched_cb(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back the callback that open_with_default_handler released, and frees it after the call.
  std::unique_ptr<OpenDone> done(static_cast<OpenDone*>(data));
  GError* raw_error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &raw_error)) {
    (*done)({});
    return;
  }
  GErrorPtr error(raw_error);
  (*done)(Error{error->message});
}

}  // namespace

void show_in_file_manager(const std::filesystem::path& file, OpenUri open_folder, OpenDone done) {
  auto request = std::make_unique<ShowRequest>(ShowRequest{file, std::move(open_folder), std::move(done)});
  // From here bus_cb owns the request, even when there is no session bus.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, bus_cb, request.release());
}

void open_with_default_handler(const std::string& uri, OpenDone done) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, launched_cb,
                                          std::make_unique<OpenDone>(std::move(done)).release());
}

}  // namespace tallyfern
