#include "lib/asset_scheme.h"

#include <libsoup/soup.h>

#include <string>
#include <string_view>
#include <utility>

#include "core/asset_lookup.h"
#include "core/content_policy.h"
#include "core/export_snapshot.h"
#include "core/gobject_ptr.h"

namespace tallyfern {

namespace {

struct SchemeData {
  std::shared_ptr<const AssetSource> assets;
  PolicyOrigins origins;
  std::filesystem::path data_dir;
};

// Every page holds native access and some load remote scripts, so each one
// carries a content policy that names exactly what it may load.
void set_page_policy(WebKitURISchemeResponse* response, const Asset& page, const PolicyOrigins& origins) {
  std::unique_ptr<SoupMessageHeaders, decltype(&soup_message_headers_unref)> headers(
      soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE), soup_message_headers_unref);
  std::string policy = content_security_policy(page.bytes, origins);
  soup_message_headers_append(headers.get(), "Content-Security-Policy", policy.c_str());
  // The response takes its own reference.
  webkit_uri_scheme_response_set_http_headers(response, soup_message_headers_ref(headers.get()));
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

using BytesPtr = std::unique_ptr<GBytes, decltype(&g_bytes_unref)>;

// A response of bytes held in memory, which the web view reads without a
// worker-thread hop for every block it takes.
GObjectPtr<WebKitURISchemeResponse> bytes_response(GBytes* bytes, const char* mime_type) {
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), mime_type);
  return response;
}

void serve_asset(WebKitURISchemeRequest* request, const SchemeData& data, std::string_view path) {
  auto asset = lookup_asset(*data.assets, path);
  if (!asset) return finish_not_found(request);
  BytesPtr bytes(g_bytes_new(asset->bytes.data(), asset->bytes.size()), g_bytes_unref);
  auto response = bytes_response(bytes.get(), asset->mime_type.c_str());
  if (asset->mime_type.starts_with("text/html")) set_page_policy(response.get(), *asset, data.origins);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Serves an export snapshot from the data directory: a regular file (not a
// link) under a snapshot's name. The web view takes a response in blocks of a
// few kilobytes; the file is read whole first, since a file stream would cost
// a worker-thread hop for every block of the whole database.
void serve_export_snapshot(WebKitURISchemeRequest* request, const std::filesystem::path& data_dir,
                           std::string_view name) {
  if (!is_export_snapshot_name(name)) return finish_not_found(request);
  GObjectPtr<GFile> file(g_file_new_for_path((data_dir / std::string(name)).c_str()));
  GObjectPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                               G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr));
  if (!info || g_file_info_get_file_type(info.get()) != G_FILE_TYPE_REGULAR) return finish_not_found(request);
  char* contents = nullptr;
  gsize length = 0;
  if (!g_file_load_contents(file.get(), nullptr, &contents, &length, nullptr, nullptr)) {
    return finish_not_found(request);
  }
  BytesPtr bytes(g_bytes_new_take(contents, length), g_bytes_unref);
  auto response = bytes_response(bytes.get(), "application/x-sqlite3");
  // The whole database passes through here: no cache of the web view keeps it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void scheme_request_cb(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* data = static_cast<const SchemeData*>(user_data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string_view path = raw_path ? raw_path : "";
  if (path.starts_with(kExportSnapshotPath)) {
    return serve_export_snapshot(request, data->data_dir, path.substr(kExportSnapshotPath.size()));
  }
  serve_asset(request, *data, path);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const AssetSource> assets, PolicyOrigins origins,
                           std::filesystem::path data_dir) {
  webkit_web_context_register_uri_scheme(
      context, kAssetScheme, scheme_request_cb,
      std::make_unique<SchemeData>(SchemeData{std::move(assets), std::move(origins), std::move(data_dir)}).release(),
      [](gpointer data) { std::unique_ptr<SchemeData>(static_cast<SchemeData*>(data)); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

}  // namespace tallyfern
