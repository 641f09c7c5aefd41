#include "lib/asset_scheme.h"

#include "core/asset_lookup.h"
#include "core/gobject_ptr.h"

namespace tallyfern {

namespace {

struct SchemeData {
  std::shared_ptr<const AssetSource> assets;
};

void scheme_request_cb(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto* data = static_cast<const SchemeData*>(user_data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = lookup_asset(*data->assets, path ? path : "");
  if (!asset) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }

  auto size = static_cast<gint64>(asset->bytes.size());
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(g_bytes_new(asset->bytes.data(), asset->bytes.size()),
                                                          g_bytes_unref);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const AssetSource> assets) {
  webkit_web_context_register_uri_scheme(
      context, kAssetScheme, scheme_request_cb, std::make_unique<SchemeData>(std::move(assets)).release(),
      [](gpointer data) { std::unique_ptr<SchemeData>(static_cast<SchemeData*>(data)); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

}  // namespace tallyfern
